// The messages between the client's browser panel and its page helper
// (quillon-web), over the private channel the client hands the helper.
//
// A message is a frame: a 4-byte big-endian length, then that many bytes of
// fields, each a 4-byte big-endian length and its bytes. The first field
// names the command; the others are its arguments, taken as bytes, so a form
// or a serialised history passes whatever it holds ('&', '=', newlines, any
// encoding). The forum login carries the user's password: messages are never
// logged and never go on a command line.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <optional>

namespace web_message {

enum class Command {
    // client -> helper
    embed,        // native window id of the host, width, height (decimal)
    resize,       // width, height (decimal)
    show_page,    // address, serialised history of the page view (may be empty)
    forum_login,  // address, url-encoded form
    clear_cache,  //
    quit,         //
    // helper -> client
    history,  // address the page view shows, its serialised history
};

struct Message {
    Command command = Command::quit;
    QByteArrayList arguments;
};

QByteArray encode(const Message& message);

// What `take` found at the front of a buffer.
struct Taken {
    enum class Status { message,
                        incomplete,
                        malformed };
    Status status = Status::incomplete;
    Message message;  // with Status::message
    QString error;    // with Status::malformed: what was wrong
};

// Takes the first whole message off the front of `buffer`. An incomplete one
// stays in the buffer until more arrives; a malformed buffer is left as it is
// and no message after it can be trusted.
Taken take(QByteArray& buffer);

// The largest frame either side sends or takes (a history of many pages fits).
// The descriptor on which the helper finds its channel.
inline constexpr int kChannelDescriptor = 3;

inline constexpr qsizetype kMaxFrame = 4 * 1024 * 1024;

// Decimal numbers in the arguments of embed and resize.
QByteArray number(qint64 value);
std::optional<qint64> to_number(const QByteArray& argument);

}  // namespace web_message
