#pragma once
// Every modal interaction of the program (file dialogs, message boxes, the
// colour dialog) and the opening of web pages pass through this one seam.
// The window uses the Qt dialogs; tests and the command line answer from a
// script and read back what was shown.

#include "app/file_dialog.h"

#include <QColor>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace quorvane {

// The two kinds of message box the program shows: one OK button, with the
// information icon or without any icon.
enum class MessageStyle { Plain, Information };
// The button that closed a message box; the program's boxes have only OK.
enum class MessageButton { Ok };
std::string_view Describe(MessageStyle style);
std::string_view Describe(MessageButton button);

// What long work reports while it runs, and how it is asked to stop.
struct WorkProgress {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> cancel{false};
};
using Work = std::function<void(WorkProgress& progress)>;

class Interaction {
public:
    virtual ~Interaction() = default;
    // Confirmed: the chosen full path, as the file system's bytes. Cancelled
    // or not shown: nullopt.
    virtual std::optional<std::string> chooseFile(const FileDialog& dialog) = 0;
    // Shows a message, with detail (why, for instance) under it when given,
    // and returns the button that closed it.
    virtual MessageButton showMessage(const QString& text, MessageStyle style, const QString& caption,
                                      const QString& detail) = 0;
    // The chosen colour, or nullopt when cancelled.
    virtual std::optional<QColor> chooseColor(const QColor& initial) = 0;
    virtual bool openUrl(const QUrl& url) = 0;

    // Runs work off the window's thread and returns when it has ended.
    // Meanwhile the program takes no input, and a modal progress display
    // (done of total bytes) appears if the work lasts more than a moment.
    // Closing the window meanwhile sets cancel; the work should then stop
    // soon, and the window closes once it has.
    virtual void runWithProgress(const QString& label, WorkProgress& progress, const Work& work) = 0;
};

// The real dialogs, owned by a window (which they are modal to).
class QtInteraction final : public Interaction {
public:
    explicit QtInteraction(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }
    std::optional<std::string> chooseFile(const FileDialog& dialog) override;
    MessageButton showMessage(const QString& text, MessageStyle style, const QString& caption,
                              const QString& detail) override;
    std::optional<QColor> chooseColor(const QColor& initial) override;
    bool openUrl(const QUrl& url) override;
    void runWithProgress(const QString& label, WorkProgress& progress, const Work& work) override;

    // How long work may run before the progress display appears.
    static constexpr int kProgressDelayMs = 400;

private:
    QWidget* owner_;
};

// Answers from queues and records everything that was shown. An empty
// queue answers like a person who cancels.
class ScriptedInteraction final : public Interaction {
public:
    struct Message {
        QString text;
        MessageStyle style;
        QString caption;
        QString detail;
    };

    std::deque<std::optional<std::string>> fileAnswers;
    std::deque<std::optional<QColor>> colorAnswers;

    std::vector<FileDialog> shownDialogs; // the settings as they stood when shown
    std::vector<QString> shownFileNames;  // what the file name box showed
    std::vector<Message> shownMessages;
    std::vector<QUrl> openedUrls;
    struct Progress {
        QString label;
        std::uint64_t total;
        std::uint64_t done; // when the work ended
    };
    std::vector<Progress> progressRuns;
    // Called on the calling thread while the work runs, as a person's
    // action during a long generation would be (closing the window, say).
    std::function<void(WorkProgress&)> duringWork;

    std::optional<std::string> chooseFile(const FileDialog& dialog) override;
    MessageButton showMessage(const QString& text, MessageStyle style, const QString& caption,
                              const QString& detail) override;
    std::optional<QColor> chooseColor(const QColor& initial) override;
    bool openUrl(const QUrl& url) override;
    void runWithProgress(const QString& label, WorkProgress& progress, const Work& work) override;
};

// The program's messages, shown under the caption "信息：" unless another is given.
inline const QString kDefaultCaption = QStringLiteral("信息：");
inline const QString kForgotFontMessage = QStringLiteral("骚年，是不是忘了选字体了？");
inline const QString kPackageWrittenMessage = QStringLiteral("恭喜，MIUI专用字体包生成了，快去分享吧！");
inline const QString kPackageFailedMessage = QStringLiteral("晦气，居然失败了！");
inline const QString kRegistrationFailedMessage = QStringLiteral("失败啊");
inline const QString kGeneratingLabel = QStringLiteral("正在生成字体包……");
inline const QString kReadingLabel = QStringLiteral("正在读取字体……");

MessageButton ShowMessage(Interaction& interaction, const QString& text, MessageStyle style,
                          const std::optional<QString>& caption = std::nullopt, const QString& detail = {});

} // namespace quorvane
