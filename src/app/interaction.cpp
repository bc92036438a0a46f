#include "app/interaction.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

#include <thread>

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

// Swallows the user's input to the whole program while it is installed.
class InputBlocker final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::ContextMenu:
            return true;
        case QEvent::Close:
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow()) {
                event->ignore();
                return true;
            }
            return false;
        default:
            return false;
        }
    }
};

} // namespace

int QtInteraction::runWithProgress(const QString& label, std::uint64_t total, const Work& work)
{
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> finished{false};
    int result = 0;
    std::thread worker([&] {
        result = work(done);
        finished.store(true);
    });

    InputBlocker blocker;
    qApp->installEventFilter(&blocker);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    {
        // Progress in thousandths, so that sizes above 2 GiB fit the dialog's int range.
        QProgressDialog dialog(label, QString(), 0, 1000, owner_);
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setCancelButton(nullptr);
        dialog.setMinimumDuration(kProgressDelayMs);
        dialog.setAutoClose(false);
        dialog.setAutoReset(false);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (finished.load()) {
                loop.quit();
                return;
            }
            const std::uint64_t now = done.load(std::memory_order_relaxed);
            dialog.setValue(total == 0 ? 0 : int(std::min<std::uint64_t>(now, total) * 1000 / total));
        });
        poll.start(30);
        dialog.setValue(0);
        loop.exec();
    }
    worker.join();
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(&blocker);
    return result;
}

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

int ScriptedInteraction::runWithProgress(const QString& label, std::uint64_t total, const Work& work)
{
    // Off the calling thread, as in the window, but simply waited for.
    std::atomic<std::uint64_t> done{0};
    int result = 0;
    std::thread([&] { result = work(done); }).join();
    progressRuns.push_back({label, total, done.load()});
    return result;
}

int ShowMessage(Interaction& interaction, const QString& text, int flags, const std::optional<QString>& caption)
{
    return interaction.showMessage(text, flags, caption.value_or(kDefaultCaption));
}

} // namespace quorvane
