#include "app/chosen_font.h"
#include "app/command_line.h"
#include "app/interaction.h"
#include "app/main_window.h"
#include "app/translations.h"
#include "package/private_folder.h"
#include "package/zip_writer.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <poll.h>
#include <sstream>
#include <thread>
#include <unistd.h>

#ifdef QUORVANE_SANITIZERS
#include <sanitizer/common_interface_defs.h>
#endif

namespace quorvane {
namespace {

// Where our own messages go: the standard error we started with, even when
// the libraries' chatter is kept from the terminal.
int messageFd = STDERR_FILENO;

void WriteMessage(const std::string& text)
{
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(messageFd, p, left);
        if (n <= 0)
            return;
        p += n;
        left -= std::size_t(n);
    }
}

// How long the program may take to wind down by itself after a signal
// before it removes what it holds and ends at once.
constexpr int kGraceMs = 2000;

int signalPipe[2] = {-1, -1};

// SIGINT, SIGTERM and SIGHUP stop the work in progress the way a failure
// does, so that its temporary files go; the window then closes. If that
// takes too long (a font engine or a text layout cannot be stopped), or a
// second signal comes, a watchdog removes what this run holds and ends it.
void WatchSignals(bool window)
{
    if (::pipe2(signalPipe, O_CLOEXEC) != 0)
        return;
    struct sigaction action{};
    action.sa_handler = [](int signal) {
        RequestInterrupt();
        const char byte = static_cast<char>(signal);
        [[maybe_unused]] const ssize_t ignored = ::write(signalPipe[1], &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);

    std::thread([window] {
        char byte = 0;
        while (::read(signalPipe[0], &byte, 1) != 1) {
        }
        if (window && qApp)
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        pollfd again{signalPipe[0], POLLIN, 0};
        ::poll(&again, 1, kGraceMs);
        WriteMessage("quorvane: interrupted\n");
        RemoveLeftoversNow();
        ::_exit(kExitFailed);
    }).detach();
}

// Qt keeps a runtime folder; without a session it would make one of its own
// in the temporary folder and leave it there. Ours goes with us, and a run
// killed outright leaves it to the next run's sweep.
std::unique_ptr<PrivateFolder> PrivateRuntimeFolder()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return nullptr;
    auto folder = std::make_unique<PrivateFolder>();
    const std::string runtime = folder->valid() ? folder->makeSubfolder("runtime") : std::string();
    if (runtime.empty())
        return nullptr;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
    return folder;
}

// Keeps the libraries' warnings (fontconfig's about an odd locale, say) off
// the terminal: headless, the only output is ours. A sanitizer's report
// still reaches it.
void QuietLibraries()
{
    const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved < 0 || null < 0 || ::dup2(null, STDERR_FILENO) < 0) {
        if (saved >= 0)
            ::close(saved);
        if (null >= 0)
            ::close(null);
        return;
    }
    ::close(null);
    messageFd = saved;
#ifdef QUORVANE_SANITIZERS
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(saved)));
#endif
}

} // namespace

// The window: runs until it is closed. A font given on the command line (a
// file manager's "open with") is chosen as soon as the window shows.
int ProgramEntry(const CommandLine& command, char* programName)
{
    SweepStalePrivateFolders();
    WatchSignals(true);
    const auto runtime = PrivateRuntimeFolder();
    int status = 0;
    {
        int qtArgc = 1;
        char* qtArgv[] = {programName, nullptr};
        QApplication application(qtArgc, qtArgv);
        LoadQtTranslations(application, QLocale());
        ChosenFont chosen;
        QtInteraction interaction;
        MainWindow window(chosen, interaction);
        interaction.setOwner(&window);
        window.show();
        if (!command.font.empty())
            QTimer::singleShot(0, &window, [&window, font = command.font] { window.chooseFontFile(font); });
        status = application.exec();
    }
    return status;
}

} // namespace quorvane

int main(int argc, char** argv)
{
    using namespace quorvane;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string why;
    auto command = ParseCommandLine(args, why);
    if (!command) {
        std::cerr << "quorvane: " << why << "\n\n" << CommandLineUsage();
        return kExitUsage;
    }
    if (command->action == CommandLine::Action::Window)
        return ProgramEntry(*command, argv[0]);
    if (command->action != CommandLine::Action::Generate)
        return RunCommandLine(*command, std::cout, std::cerr);

    QuietLibraries();
    SweepStalePrivateFolders();
    WatchSignals(false);
    // Headless: the window's handlers run without a display, and the only
    // output is ours (Qt's chatter about the platform would drown it).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            WriteMessage("quorvane: " + message.toStdString() + "\n");
    });
    const auto runtime = PrivateRuntimeFolder();
    int status;
    std::ostringstream errors;
    {
        int qtArgc = 1;
        QApplication application(qtArgc, argv);
        status = RunCommandLine(*command, std::cout, errors);
    }
    std::cout.flush();
    WriteMessage(errors.str());
    return status;
}
