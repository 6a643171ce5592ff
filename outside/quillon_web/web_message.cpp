/*
 * Turns messages into length-prefixed frames and back. encode writes the command's name as the
 * first field and then each argument, every field behind a 4-byte big-endian length, and puts one
 * more length before the whole body. take reads that outer length, checks it against kMaxFrame,
 * waits until the whole frame is in the buffer, splits the body into fields and looks the first
 * one up in the command table, whose argument count the rest must match. number and to_number
 * carry the decimal arguments of embed and resize.
 */
#include "outside/quillon_web/web_message.h"

#include <QtEndian>

#include <array>

namespace web_message {
namespace {

// One row per command: the name it has on the channel and the exact number of arguments take
// demands after it.
struct CommandForm {
    Command command;
    const char* name;
    int arguments;
};

constexpr std::array<CommandForm, 7> kForms = {{
    {Command::embed, "embed", 3},
    {Command::resize, "resize", 2},
    {Command::show_page, "page", 2},
    {Command::forum_login, "forum", 2},
    {Command::clear_cache, "clear-cache", 0},
    {Command::quit, "quit", 0},
    {Command::history, "history", 2},
}};

constexpr qsizetype kLengthSize = 4;

const CommandForm* form_of(Command command)
{
    for (const CommandForm& form : kForms)
        if (form.command == command)
            return &form;
    return nullptr;
}

const CommandForm* form_named(const QByteArray& name)
{
    for (const CommandForm& form : kForms)
        if (name == form.name)
            return &form;
    return nullptr;
}

// Writes the length as four big-endian bytes: 300 goes out as 00 00 01 2C.
void append_length(QByteArray& out, qsizetype length)
{
    char bytes[kLengthSize];
    qToBigEndian(static_cast<quint32>(length), bytes);
    out.append(bytes, kLengthSize);
}

// The caller must have checked that four bytes are there from `at` on.
qsizetype length_at(const QByteArray& buffer, qsizetype at)
{
    return static_cast<qsizetype>(qFromBigEndian<quint32>(buffer.constData() + at));
}

Taken malformed(const QString& error)
{
    Taken taken;
    taken.status = Taken::Status::malformed;
    taken.error = error;
    return taken;
}

// The fields of one frame's body.
std::optional<QByteArrayList> fields_of(const QByteArray& body)
{
    QByteArrayList fields;
    qsizetype at = 0;
    // Example: a body of 00 00 00 04 "quit" gives the one field "quit"; a tail shorter than four
    // bytes, or a length running past the body, makes the whole body invalid.
    while (at < body.size()) {
        if (body.size() - at < kLengthSize)
            return std::nullopt;
        const qsizetype length = length_at(body, at);
        at += kLengthSize;
        if (length > body.size() - at)
            return std::nullopt;
        fields << body.mid(at, length);
        at += length;
    }
    return fields;
}

}  // namespace

QByteArray encode(const Message& message)
{
    const CommandForm* form = form_of(message.command);
    QByteArray body;
    // A command missing from the table goes out with an empty name, which form_named on the other
    // side finds in no row, so take refuses it as unknown.
    const QByteArray name(form ? form->name : "");
    append_length(body, name.size());
    body += name;
    for (const QByteArray& argument : message.arguments) {
        append_length(body, argument.size());
        body += argument;
    }
    QByteArray frame;
    // The outer length counts the body only, not its own four bytes.
    append_length(frame, body.size());
    return frame + body;
}

Taken take(QByteArray& buffer)
{
    if (buffer.size() < kLengthSize)
        return {};
    const qsizetype length = length_at(buffer, 0);
    // Checked before waiting for the rest, so a frame claiming more than kMaxFrame fails at once
    // instead of the buffer growing to hold it.
    if (length > kMaxFrame)
        return malformed(QStringLiteral("a message of %1 bytes is longer than any the channel carries").arg(length));
    if (buffer.size() - kLengthSize < length)
        return {};
    const std::optional<QByteArrayList> fields = fields_of(buffer.mid(kLengthSize, length));
    if (!fields)
        return malformed(QStringLiteral("a message's fields do not fit its length"));
    if (fields->isEmpty())
        return malformed(QStringLiteral("a message without a command"));
    const CommandForm* form = form_named(fields->front());
    // The name shown in the error is cut to 32 bytes and percent-encoded, so no bytes of the
    // message reach the log as they came.
    if (!form)
        return malformed(QStringLiteral("unknown command \"%1\"").arg(QString::fromLatin1(fields->front().left(32).toPercentEncoding())));
    if (fields->size() - 1 != form->arguments)
        return malformed(QStringLiteral("command \"%1\" takes %2 arguments, not %3")
                             .arg(QLatin1String(form->name))
                             .arg(form->arguments)
                             .arg(fields->size() - 1));
    Taken taken;
    taken.status = Taken::Status::message;
    taken.message.command = form->command;
    taken.message.arguments = fields->mid(1);
    // Only a whole, valid frame leaves the buffer; every malformed return leaves it unchanged.
    buffer.remove(0, kLengthSize + length);
    return taken;
}

QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

std::optional<qint64> to_number(const QByteArray& argument)
{
    bool ok = false;
    const qint64 value = argument.toLongLong(&ok);
    // Anything toLongLong refuses, and negative values, give nullopt; zero passes.
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

}  // namespace web_message
