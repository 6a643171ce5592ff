/*
 * Keeps one process-wide title string: set_application_title stores it and application_title reads
 * it back.
 */
#include "ui/application_title.h"

namespace {

QString& stored_title()
{
    static QString title;
    return title;
}

}  // namespace

void set_application_title(const QString& title)
{
    stored_title() = title;
}

QString application_title()
{
    return stored_title();
}
