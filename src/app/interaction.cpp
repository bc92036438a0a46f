#include "app/interaction.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

#include <thread>

namespace quorvane {
namespace {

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

// Swallows the user's input to the whole program while it is installed. A
// request to close the owner window cancels the work instead, and is
// remembered so that the window closes once the work has stopped.
class InputBlocker final : public QObject {
public:
    InputBlocker(QWidget* owner, WorkProgress& progress) : owner_(owner), progress_(progress) {}
    bool closeRequested() const { return closeRequested_; }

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
                if (widget == owner_) {
                    closeRequested_ = true;
                    progress_.cancel.store(true);
                }
                event->ignore();
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    QWidget* owner_;
    WorkProgress& progress_;
    bool closeRequested_ = false;
};

// What the file dialog says of a name in a folder that does not exist; the
// text is Qt's own, so that it reads in the user's language with Qt's.
void WarnMissingFolder(QWidget* parent, const QString& chosen)
{
    const QString message = QCoreApplication::translate(
        "QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given.");
    QMessageBox::warning(parent, parent ? parent->windowTitle() : QString(),
                         message.arg(QDir::toNativeSeparators(QFileInfo(chosen).absolutePath())));
}

// A save dialog that, like the system's, refuses a name in a folder that
// does not exist and stays open for another.
class PackageAwareFileDialog final : public QFileDialog {
public:
    PackageAwareFileDialog(QWidget* parent, bool refuseMissingFolder)
        : QFileDialog(parent), refuseMissingFolder_(refuseMissingFolder)
    {
    }
    bool refusesMissingFolder() const { return refuseMissingFolder_; }

    void accept() override
    {
        if (refuseMissingFolder_ && !selectedFiles().isEmpty()) {
            const QFileInfo chosen(selectedFiles().front());
            if (!chosen.isDir() && !chosen.absoluteDir().exists()) {
                WarnMissingFolder(this, chosen.absoluteFilePath());
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    bool refuseMissingFolder_;
};

} // namespace

void QtInteraction::runWithProgress(const QString& label, WorkProgress& progress, const Work& work)
{
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work(progress);
        finished.store(true);
    });

    InputBlocker blocker(owner_, progress);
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
            const std::uint64_t total = progress.total.load(std::memory_order_relaxed);
            const std::uint64_t now = progress.done.load(std::memory_order_relaxed);
            dialog.setValue(total == 0 ? 0 : int(std::min(now, total) * 1000 / total));
        });
        poll.start(30);
        dialog.setValue(0);
        // The application quitting (on a signal, say) leaves this loop early;
        // the work has then been asked to stop and is waited for below.
        loop.exec();
    }
    worker.join();
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(&blocker);
    if (blocker.closeRequested() && owner_)
        QMetaObject::invokeMethod(owner_, &QWidget::close, Qt::QueuedConnection);
}

std::optional<std::string> QtInteraction::chooseFile(const FileDialog& settings)
{
    PackageAwareFileDialog dialog(owner_, settings.kind == FileDialog::Kind::Save && settings.pathMustExist);
    const bool open = settings.kind == FileDialog::Kind::Open;
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open && settings.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !settings.overwritePrompt);
    // The file types read exactly as the filter's display texts.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    if (!settings.defaultExtension.isEmpty())
        dialog.setDefaultSuffix(settings.defaultExtension);

    QStringList filters;
    for (const FilterEntry& entry : FilterList(settings.filter))
        filters << QtNameFilter(entry);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.front());
    }
    const QString name = InitialFileName(settings);
    if (!name.isEmpty())
        dialog.selectFile(name);

    for (;;) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        const QString chosen = dialog.selectedFiles().front();
        // A platform dialog answers without asking our accept(): check again.
        if (!dialog.refusesMissingFolder() || QFileInfo(chosen).absoluteDir().exists())
            return PathFromText(QDir::toNativeSeparators(chosen));
        WarnMissingFolder(&dialog, chosen);
    }
}

MessageButton QtInteraction::showMessage(const QString& text, MessageStyle style, const QString& caption,
                                        const QString& detail)
{
    // Like the system's task-modal message box: no owner window, and every
    // window of the program waits for it.
    const QMessageBox::Icon icon = style == MessageStyle::Information ? QMessageBox::Information : QMessageBox::NoIcon;
    QMessageBox box(icon, caption, text, QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    if (!detail.isEmpty())
        box.setInformativeText(detail);
    box.exec();
    return MessageButton::Ok;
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

std::optional<std::string> ScriptedInteraction::chooseFile(const FileDialog& dialog)
{
    shownDialogs.push_back(dialog);
    shownFileNames.push_back(InitialFileName(dialog));
    if (fileAnswers.empty() || !fileAnswers.front()) {
        if (!fileAnswers.empty())
            fileAnswers.pop_front();
        return std::nullopt;
    }
    const std::string answer = *fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
}

MessageButton ScriptedInteraction::showMessage(const QString& text, MessageStyle style, const QString& caption,
                                               const QString& detail)
{
    shownMessages.push_back({text, style, caption, detail});
    return MessageButton::Ok;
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

void ScriptedInteraction::runWithProgress(const QString& label, WorkProgress& progress, const Work& work)
{
    // Off the calling thread, as in the window, but simply waited for.
    std::thread worker([&] { work(progress); });
    if (duringWork)
        duringWork(progress);
    worker.join();
    progressRuns.push_back({label, progress.total.load(), progress.done.load()});
}

MessageButton ShowMessage(Interaction& interaction, const QString& text, MessageStyle style,
                          const std::optional<QString>& caption, const QString& detail)
{
    return interaction.showMessage(text, style, caption.value_or(kDefaultCaption), detail);
}

std::string_view Describe(MessageStyle style)
{
    switch (style) {
    case MessageStyle::Plain: return "an OK button and no icon";
    case MessageStyle::Information: return "the information icon and an OK button";
    }
    return "an unknown style";
}

std::string_view Describe(MessageButton button)
{
    switch (button) {
    case MessageButton::Ok: return "OK";
    }
    return "an unknown button";
}

} // namespace quorvane
