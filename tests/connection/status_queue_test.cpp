// The status queue: nine waiting texts at most, taken in arrival order, an
// outcome never lost, safe for several producers, long texts cut on whole
// characters.
#include "connection/status_queue.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// post returns whether the text was accepted. With nine waiting, the tenth plain post is refused
// and the nine come out first in, first out; an empty queue gives nullopt.
TEST(StatusQueue, TheTenthOfTenWaitingTextsIsDroppedAndTheRestComeInOrder)
{
    StatusQueue queue;
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(queue.post("text " + std::to_string(i)), i <= 9) << i;
    EXPECT_EQ(queue.waiting(), 9u);

    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(queue.take(), "text " + std::to_string(i));
    EXPECT_EQ(queue.take(), std::nullopt);
    EXPECT_EQ(queue.waiting(), 0u);
}

// A full queue refuses a progress text, but makes room for an outcome. Sixteen progress posts
// leave p1..p9, because p10..p16 are refused; the outcome then removes p1. In the mixed case o1
// and p1..p8 fill the queue, "done" removes p1 rather than o1, and the final p9 is refused. When
// only outcomes wait, the oldest outcome goes.
TEST(StatusQueue, AnOutcomeTakesThePlaceOfTheOldestProgressText)
{
    struct OutcomeCase {
        const char* name;
        std::vector<std::pair<std::string, StatusKind>> posted;
        std::vector<std::string> shown;
    };
    // Makes progress texts named p<first> through p<last>, inclusive.
    const auto progress = [](int first, int last) {
        std::vector<std::pair<std::string, StatusKind>> texts;
        for (int i = first; i <= last; ++i)
            texts.emplace_back("p" + std::to_string(i), StatusKind::progress);
        return texts;
    };
    // Takes the first list by value and returns it with the second appended, so cases can be built
    // by nesting.
    const auto with = [](std::vector<std::pair<std::string, StatusKind>> texts,
                         std::vector<std::pair<std::string, StatusKind>> more) {
        texts.insert(texts.end(), more.begin(), more.end());
        return texts;
    };
    const std::pair<std::string, StatusKind> outcome{"done", StatusKind::outcome};
    const OutcomeCase cases[] = {
        {"room left: nothing gives way", with(progress(1, 3), {outcome}), {"p1", "p2", "p3", "done"}},
        {"full: the oldest progress text goes", with(progress(1, 9), {outcome}), {"p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "done"}},
        {"sixteen progress texts, then the outcome", with(progress(1, 16), {outcome}), {"p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "done"}},
        {"outcomes stay while progress texts go",
         with(with({{"o1", StatusKind::outcome}}, progress(1, 8)), {outcome, {"p9", StatusKind::progress}}),
         {"o1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "done"}},
        {"only outcomes wait: the oldest goes",
         with(std::vector<std::pair<std::string, StatusKind>>(9, {"o", StatusKind::outcome}), {outcome}),
         {"o", "o", "o", "o", "o", "o", "o", "o", "done"}},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        StatusQueue queue;
        for (const auto& [text, kind] : c.posted)
            queue.post(text, kind);
        std::vector<std::string> shown;
        // Takes until the queue gives nullopt, so shown holds exactly what was waiting, in order.
        while (const auto text = queue.take())
            shown.push_back(*text);
        EXPECT_EQ(shown, c.shown);
    }
}

TEST(StatusQueue, PostingAndTakingInTurnsKeepsTheOrder)
{
    StatusQueue queue;
    int next_posted = 0;
    int next_taken = 0;
    // Many rounds of posting and taking, the queue never full.
    for (int round = 0; round < 25; ++round) {
        // Bursts run 1 to 4 texts and at most one text is carried over, so at most five wait at
        // once. That keeps the queue below nine, and no post may be refused.
        const int burst = round % 4 + 1;
        for (int i = 0; i < burst; ++i)
            ASSERT_TRUE(queue.post(std::to_string(next_posted++)));
        // Odd rounds leave one text waiting for the next round.
        while (next_posted - next_taken > round % 2)
            ASSERT_EQ(queue.take(), std::to_string(next_taken++));
        ASSERT_EQ(queue.waiting(), static_cast<size_t>(next_posted - next_taken));
    }
}

TEST(StatusQueue, SeveralProducersLoseNoAcceptedTextAndMixNone)
{
    StatusQueue queue;
    std::atomic<int> accepted = 0;
    std::set<std::string> taken;
    std::atomic<bool> producing = true;
    // Only the consumer touches taken until it is joined, so the set needs no lock. After the
    // producers stop, the loop keeps draining until nothing waits.
    std::thread consumer([&] {
        while (producing || queue.waiting() > 0)
            if (auto text = queue.take())
                taken.insert(*text);
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < 2000; ++i)
                accepted += queue.post("producer " + std::to_string(p) + " text " + std::to_string(i));
        });
    for (std::thread& producer : producers)
        producer.join();
    producing = false;
    consumer.join();

    // Every text is distinct, so a set as large as the accepted count means none was lost or
    // duplicated. The prefix check catches texts that came out cut or mixed.
    EXPECT_EQ(static_cast<int>(taken.size()), accepted.load());
    for (const std::string& text : taken)
        EXPECT_EQ(text.rfind("producer ", 0), 0u) << text;
    // Guards against the test passing with nothing accepted at all.
    EXPECT_GT(accepted.load(), 0);
}

// The limit is 255 characters, not bytes. Three hundred Chinese characters keep 255 × 3 bytes. In
// the mixed case, 254 'a' plus 速 makes 255 characters, so 速 stays whole and 器 is dropped.
TEST(StatusQueue, LongTextsAreCutOnAWholeCharacter)
{
    struct CutCase {
        const char* name;
        std::string text;
        std::string kept;
    };
    std::string chinese;
    for (int i = 0; i < 300; ++i)
        chinese += "加";
    std::string mixed = std::string(254, 'a') + "速器";
    const CutCase cases[] = {
        {"short", "加速器已停止！", "加速器已停止！"},
        {"255 ASCII characters", std::string(255, 'x'), std::string(255, 'x')},
        {"256 ASCII characters", std::string(256, 'x'), std::string(255, 'x')},
        {"300 Chinese characters", chinese, chinese.substr(0, 255 * 3)},
        {"a three-byte character at the cut", mixed, std::string(254, 'a') + "速"},
        {"empty", "", ""},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        StatusQueue queue;
        ASSERT_TRUE(queue.post(c.text));
        EXPECT_EQ(queue.take(), c.kept);
    }
}

}  // namespace
