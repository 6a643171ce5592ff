// The application's title ("Kestrun网游加速器"): the tray icon's tip and the
// caption of plain message boxes. It is kept apart from Qt's application
// display name, which the platform would append to every window's title.
#pragma once

#include <QString>

void set_application_title(const QString& title);
QString application_title();
