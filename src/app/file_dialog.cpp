/*
 * Wraps a file dialog's settings for the Interaction seam: it parses the "|"-separated filter text
 * into entries, makes the proposed name, and turns file system bytes into text and back. A
 * confirmed choice is written back into the settings.
 */
#include "app/file_dialog.h"

#include "app/interaction.h"

#include <QFile>
#include <QStringList>

namespace quorvane {

std::vector<FilterEntry> FilterList(const QString& filter)
{
    QString text = filter;
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    std::vector<FilterEntry> entries;
    if (text.isEmpty())
        return entries;
    // The added "||" supplies the empty display text that ends the loop. For example, "*.mtz"
    // becomes "*.mtz||", which splits into "*.mtz", "" and "". That gives one entry, whose pattern
    // is empty.
    if (!text.endsWith(QLatin1String("||")))
        text += QLatin1String("||");
    const QStringList pieces = text.split(QLatin1Char('|'));
    // Pairs of display text and pattern, ended by an empty display text.
    for (qsizetype i = 0; i + 1 < pieces.size() && !pieces[i].isEmpty(); i += 2)
        entries.push_back({pieces[i], pieces[i + 1]});
    return entries;
}

QString InitialFileName(const FileDialog& dialog)
{
    return PathForDisplay(dialog.fileName).left(kFileNameCapacity);
}

QString PathForDisplay(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string PathFromText(const QString& text)
{
    return QFile::encodeName(text).toStdString();
}

bool ShowFileDialog(Interaction& interaction, FileDialog& dialog)
{
    std::optional<std::string> chosen = interaction.chooseFile(dialog);
    if (!chosen)
        return false;
    dialog.fileName = *chosen;
    return true;
}

} // namespace quorvane
