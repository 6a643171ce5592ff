/*
 * Finds the edition's skin folder in the program folder and loads pictures from it, recording each
 * path that fails to load.
 */
#include "ui/skin.h"

#include "core/kzr_global_context.h"
#include "platform/program_folder.h"

QString skin_folder(int edition)
{
    const char* name = edition == 1 ? "image/Marsel/" : "image/Quillon/";
    return QString::fromStdString(platform::program_path(name));
}

QString current_skin_folder()
{
    return skin_folder(g_context ? g_context->versionType : 0);
}

SkinLoader::SkinLoader(QString folder)
    : m_folder(std::move(folder))
{
}

QPixmap SkinLoader::picture(const QString& file_name)
{
    QPixmap pixmap(m_folder + file_name);
    // A file that fails twice is recorded twice.
    if (pixmap.isNull())
        m_missing << m_folder + file_name;
    return pixmap;
}
