#include "app/chosen_font.h"
#include "app/command_line.h"
#include "app/interaction.h"
#include "app/main_window.h"
#include "package/zip_writer.h"

#include <QApplication>

#include <filesystem>
#include <csignal>
#include <iostream>
#include <stdlib.h>

namespace quorvane {

// The window: runs until it is closed.
int ProgramEntry(int argc, char** argv)
{
    QApplication application(argc, argv);
    ChosenFont chosen;
    int status = 0;
    {
        QtInteraction interaction;
        MainWindow window(chosen, interaction);
        interaction.setOwner(&window);
        window.show();
        status = application.exec();
    }
    ReleaseChosenFont(chosen);
    return status;
}

} // namespace quorvane

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string why;
    auto command = quorvane::ParseCommandLine(args, why);
    if (!command) {
        std::cerr << "quorvane: " << why << "\n\n" << quorvane::CommandLineUsage();
        return quorvane::kExitUsage;
    }
    if (command->action == quorvane::CommandLine::Action::Window)
        return quorvane::ProgramEntry(argc, argv);
    if (command->action != quorvane::CommandLine::Action::Generate)
        return quorvane::RunCommandLine(*command, std::cout, std::cerr);

    // Ctrl-C or a terminating signal stops the archive the way a failure
    // does, so the temporary file and the staging directory are cleaned up;
    // a second one ends the program at once.
    struct sigaction interrupt {};
    interrupt.sa_handler = [](int) { quorvane::RequestInterrupt(); };
    interrupt.sa_flags = SA_RESETHAND;
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &interrupt, nullptr);

    // Headless: the window's handlers run without a display, and the only
    // output is ours (Qt's chatter about the platform would drown it).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << "quorvane: " << message.toStdString() << "\n";
    });
    // Without a session Qt would leave a runtime folder of its own behind in
    // the temporary directory: give it a private one that goes with us.
    std::string runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        runtime = ((ec ? std::filesystem::path("/tmp") : base) / "quorvane-runtime-XXXXXX").string();
        if (::mkdtemp(runtime.data()))
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
        else
            runtime.clear();
    }
    int status;
    {
        int qtArgc = 1;
        QApplication application(qtArgc, argv);
        status = quorvane::RunCommandLine(*command, std::cout, std::cerr);
    }
    if (!runtime.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(runtime, ec);
    }
    return status;
}
