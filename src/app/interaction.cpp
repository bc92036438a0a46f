#include "app/interaction.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

namespace quorvane {
namespace {

QMessageBox::Icon IconForFlags(int flags)
{
    switch (flags & 0xF0) {
    case 0x10: return QMessageBox::Critical;
    case 0x20: return QMessageBox::Question;
    case 0x30: return QMessageBox::Warning;
    case 0x40: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons ButtonsForFlags(int flags)
{
    switch (flags & 0x0F) {
    case 1: return QMessageBox::Ok | QMessageBox::Cancel;
    case 2: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case 3: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case 4: return QMessageBox::Yes | QMessageBox::No;
    case 5: return QMessageBox::Retry | QMessageBox::Cancel;
    default: return QMessageBox::Ok;
    }
}

int ButtonNumber(int button)
{
    switch (button) {
    case QMessageBox::Cancel: return 1;
    case QMessageBox::Abort: return 2;
    case QMessageBox::Retry: return 3;
    case QMessageBox::Ignore: return 4;
    case QMessageBox::Yes: return 5;
    case QMessageBox::No: return 6;
    default: return 0;
    }
}

// Qt wants "display (patterns)"; an entry without a pattern lists what its
// display text names when that looks like a pattern, else everything.
QString QtNameFilter(const FilterEntry& entry)
{
    QString pattern = entry.pattern;
    if (pattern.isEmpty())
        pattern = entry.display.contains(QLatin1Char('*')) ? entry.display : QStringLiteral("*");
    return entry.display + QLatin1String(" (") + QString(pattern).replace(QLatin1Char(';'), QLatin1Char(' '))
        + QLatin1Char(')');
}

} // namespace

std::optional<QString> QtInteraction::chooseFile(const FileDialog& settings)
{
    QFileDialog dialog(owner_);
    const bool open = settings.kind == FileDialog::Kind::Open;
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open && settings.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !settings.overwritePrompt);
    if (!settings.title.isEmpty())
        dialog.setWindowTitle(settings.title);
    if (!settings.defaultExtension.isEmpty())
        dialog.setDefaultSuffix(settings.defaultExtension);
    if (!settings.initialDirectory.isEmpty())
        dialog.setDirectory(settings.initialDirectory);

    QStringList filters;
    for (const FilterEntry& entry : FilterList(settings.filter))
        filters << QtNameFilter(entry);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.value(settings.initialFilterIndex, filters.front()));
    }
    const QString name = InitialFileName(settings);
    if (!name.isEmpty())
        dialog.selectFile(name);

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(dialog.selectedFiles().front());
}

int QtInteraction::showMessage(const QString& text, int flags, const QString& caption)
{
    QMessageBox box(IconForFlags(flags), caption, text, ButtonsForFlags(flags), owner_);
    box.setWindowModality(Qt::ApplicationModal);
    return ButtonNumber(box.exec());
}

std::optional<QColor> QtInteraction::chooseColor(const QColor& initial)
{
    QColor color = QColorDialog::getColor(initial, owner_);
    if (!color.isValid())
        return std::nullopt;
    return color;
}

bool QtInteraction::openUrl(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

std::optional<QString> ScriptedInteraction::chooseFile(const FileDialog& dialog)
{
    shownDialogs.push_back(dialog);
    shownFileNames.push_back(InitialFileName(dialog));
    if (fileAnswers.empty() || !fileAnswers.front()) {
        if (!fileAnswers.empty())
            fileAnswers.pop_front();
        return std::nullopt;
    }
    const QString answer = *fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

int ScriptedInteraction::showMessage(const QString& text, int flags, const QString& caption)
{
    shownMessages.push_back({text, flags, caption});
    return 0;
}

std::optional<QColor> ScriptedInteraction::chooseColor(const QColor&)
{
    if (colorAnswers.empty())
        return std::nullopt;
    std::optional<QColor> answer = colorAnswers.front();
    colorAnswers.pop_front();
    return answer;
}

bool ScriptedInteraction::openUrl(const QUrl& url)
{
    openedUrls.push_back(url);
    return true;
}

int ShowMessage(Interaction& interaction, const QString& text, int flags, const std::optional<QString>& caption)
{
    return interaction.showMessage(text, flags, caption.value_or(kDefaultCaption));
}

} // namespace quorvane
