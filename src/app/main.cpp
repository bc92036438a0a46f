#include "app/chosen_font.h"
#include "app/command_line.h"
#include "app/interaction.h"
#include "app/main_window.h"

#include <QApplication>

#include <iostream>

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

    // Headless: the window's handlers run without a display, and the only
    // output is ours (Qt's chatter about the platform would drown it).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::cerr << "quorvane: " << message.toStdString() << "\n";
    });
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    return quorvane::RunCommandLine(*command, std::cout, std::cerr);
}
