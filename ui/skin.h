// The edition's skin: the pictures below image/Quillon or image/Marsel in the
// program folder.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

// image/Quillon/ for edition 0, image/Marsel/ for edition 1 (absolute, ending in '/').
QString skin_folder(int edition);

// The folder of the edition in use (the context's versionType).
QString current_skin_folder();

// Loads pictures from one skin folder and remembers which files were missing.
class SkinLoader {
public:
    explicit SkinLoader(QString folder);

    // The picture, or a null pixmap when the file is missing or unreadable.
    QPixmap picture(const QString& file_name);

    const QStringList& missing() const { return m_missing; }

private:
    QString m_folder;
    QStringList m_missing;
};
