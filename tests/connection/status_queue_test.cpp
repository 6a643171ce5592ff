// The status queue: nine waiting texts at most, taken in arrival order, safe
// for several producers, long texts cut on whole characters.
#include "connection/status_queue.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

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

TEST(StatusQueue, TheRingWrapsAroundAndTakesRoomAgain)
{
    StatusQueue queue;
    int next_posted = 0;
    int next_taken = 0;
    // Many rounds of posting and taking move both ends around the ring.
    for (int round = 0; round < 25; ++round) {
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

    EXPECT_EQ(static_cast<int>(taken.size()), accepted.load());
    for (const std::string& text : taken)
        EXPECT_EQ(text.rfind("producer ", 0), 0u) << text;
    EXPECT_GT(accepted.load(), 0);
}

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
