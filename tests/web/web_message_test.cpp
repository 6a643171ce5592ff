// The messages between the browser panel and its page helper.
#include "outside/quillon_web/web_message.h"

#include <QtEndian>

#include <gtest/gtest.h>

using web_message::Command;
using web_message::Message;
using web_message::Taken;

namespace {

// Writes the value as four bytes, most significant first, the form of every length prefix that
// frame() builds: 6 becomes 00 00 00 06.
QByteArray big_endian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// A frame of the given fields, as the wire carries it.
QByteArray frame(const QByteArrayList& fields)
{
    QByteArray body;
    for (const QByteArray& field : fields)
        body += big_endian(static_cast<quint32>(field.size())) + field;
    // The outer prefix counts only the body, not itself. For {"quit"} the body is a 4-byte prefix
    // plus 4 bytes, so the frame is 00 00 00 08, 00 00 00 04, "quit", 12 bytes in all.
    return big_endian(static_cast<quint32>(body.size())) + body;
}

}  // namespace

// The cases cover empty arguments, zero and 0xff bytes, newlines, '&' and '=' inside a form, and a
// 3 MiB argument. No byte value or argument size may change what comes back.
TEST(WebMessage, EveryCommandComesBackAsSentWhateverItsBytes)
{
    const QByteArray form = QStringLiteral("user=al%26ice&pw=a=b&c\nd\r\n 密码&x=%3D\x01").toUtf8();
    // The explicit length keeps the zero bytes. 13 counts the literal's 12 characters plus its
    // closing NUL, so this argument also ends in a zero byte.
    QByteArray binary("\0\xff\x00\x7f history", 13);
    const QByteArray large(3 * 1024 * 1024, 'h');
    const Message cases[] = {
        {Command::embed, {"12582919", "248", "416"}},
        {Command::resize, {"0", "0"}},
        {Command::show_page, {"http://127.0.0.1:8080/ad/51/index.html?a=1&b=%E4%B8%AD", {}}},
        {Command::show_page, {"http://site.test/", binary}},
        {Command::forum_login, {"http://site.test/postlogin.php", form}},
        {Command::forum_login, {"http://site.test/postlogin.php", {}}},
        {Command::clear_cache, {}},
        {Command::quit, {}},
        {Command::history, {"http://site.test/page", large}},
    };
    for (const Message& sent : cases) {
        // Puts the command's number in any failure report, so a failing case can be told apart
        // from the others.
        SCOPED_TRACE(static_cast<int>(sent.command));
        QByteArray buffer = web_message::encode(sent);
        // take gets the buffer by reference and, on success, removes the message from it, as the
        // check below confirms.
        const Taken taken = web_message::take(buffer);
        // ASSERT stops this case before its fields are read when no message came out, and prints
        // take's error text.
        ASSERT_EQ(taken.status, Taken::Status::message) << taken.error.toStdString();
        EXPECT_EQ(taken.message.command, sent.command);
        EXPECT_EQ(taken.message.arguments, sent.arguments);
        EXPECT_TRUE(buffer.isEmpty()) << "the message is taken off the buffer";
    }
}

// The channel delivers bytes as they come: a message waits until all of it is
// there, and messages that arrive together are taken one by one, in order.
TEST(WebMessage, MessagesArriveInPiecesAndTogether)
{
    // Three messages are joined into one stream and fed one byte at a time. take then sees every
    // partial prefix, including splits inside a length prefix.
    const QByteArray stream = web_message::encode({Command::show_page, {"http://site.test/", "h"}})
        + web_message::encode({Command::forum_login, {"http://site.test/login", "user=a&pw=b"}})
        + web_message::encode({Command::quit, {}});
    QByteArray buffer;
    QList<Message> taken;
    for (char byte : stream) {
        buffer += byte;
        // Drains every complete message buffered so far before the next byte is added. Only
        // incomplete ends the inner loop, and any malformed result fails the test.
        for (Taken next = web_message::take(buffer); next.status != Taken::Status::incomplete; next = web_message::take(buffer)) {
            ASSERT_EQ(next.status, Taken::Status::message) << next.error.toStdString();
            taken << next.message;
        }
    }
    ASSERT_EQ(taken.size(), 3);
    EXPECT_EQ(taken[0].command, Command::show_page);
    EXPECT_EQ(taken[1].command, Command::forum_login);
    // value(1) rather than [1] yields an empty array instead of reading past the end if the
    // argument were missing.
    EXPECT_EQ(taken[1].arguments.value(1), QByteArray("user=a&pw=b"));
    EXPECT_EQ(taken[2].command, Command::quit);
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(WebMessage, ATruncatedMessageWaitsForTheRest)
{
    const QByteArray whole = web_message::encode({Command::forum_login, {"http://site.test/login", "user=a&pw=b"}});
    // The lengths are: nothing; a cut inside the length prefix; the prefix whole but no body; and
    // one byte short of the whole message.
    for (qsizetype length : {qsizetype(0), qsizetype(3), qsizetype(4), whole.size() - 1}) {
        QByteArray buffer = whole.left(length);
        EXPECT_EQ(web_message::take(buffer).status, Taken::Status::incomplete) << length;
        // An incomplete buffer must stay as it was, so the next read can append to it.
        EXPECT_EQ(buffer, whole.left(length)) << "nothing of it is taken";
    }
}

TEST(WebMessage, AGarbledMessageIsAClearErrorNotACrash)
{
    // Each case has a label, its raw bytes, and a fragment the error must contain. The last case
    // sends only a prefix of kMaxFrame + 1 with no body, yet it must be malformed rather than
    // incomplete. So a length that is too large has to be judged before waiting for the body. The
    // odd-bytes case expects unprintable bytes to be percent-escaped in the error text.
    const struct {
        const char* what;
        QByteArray bytes;
        const char* error;
    } cases[] = {
        {"no command", frame({}), "without a command"},
        {"a field longer than its frame", big_endian(8) + big_endian(100) + "page", "fields do not fit"},
        {"a field's length cut short", big_endian(6) + big_endian(4) + "pa", "fields do not fit"},
        {"an unknown command", frame({"navigate", "http://x/"}), "unknown command \"navigate\""},
        {"an unknown command of odd bytes", frame({QByteArray("\xff\n\0", 3)}), "unknown command \"%FF%0A%00\""},
        {"too few arguments", frame({"forum", "http://site.test/login"}), "command \"forum\" takes 2 arguments, not 1"},
        {"too many arguments", frame({"quit", "now"}), "command \"quit\" takes 0 arguments, not 1"},
        {"a frame too long to carry", big_endian(0xffffffffu) + "page", "longer than any the channel carries"},
        {"a frame just too long", big_endian(static_cast<quint32>(web_message::kMaxFrame + 1)), "longer than any"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        QByteArray buffer = entry.bytes;
        const Taken taken = web_message::take(buffer);
        ASSERT_EQ(taken.status, Taken::Status::malformed);
        EXPECT_TRUE(taken.error.contains(QLatin1String(entry.error))) << taken.error.toStdString();
        // A malformed buffer is left whole, so the caller decides what to do with the channel.
        EXPECT_EQ(buffer, entry.bytes) << "a malformed buffer is left as it is";
    }
}

TEST(WebMessage, NumbersOfTheWindowMessages)
{
    // number and to_number must round-trip, and to_number returns an empty optional for anything
    // it refuses.
    EXPECT_EQ(web_message::to_number(web_message::number(12582919)), 12582919);
    EXPECT_EQ(web_message::to_number("0"), 0);
    // Each of these must be refused: empty text, a sign, trailing text, a hex prefix, and 20
    // digits, more than a 64-bit integer holds.
    for (const char* wrong : {"", "-1", "12px", "0x10", "99999999999999999999"})
        EXPECT_FALSE(web_message::to_number(wrong).has_value()) << wrong;
}
