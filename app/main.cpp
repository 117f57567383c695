#include "mainwindow.h"
#include "shutdown_signals.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QLoggingCategory>
#include <cstdio>

namespace {

// --help and --version are answered before any window system is touched,
// so that they work over ssh and on a console without X. Every other
// argument is left to the application object (Qt's own -style, -platform
// and the like); the program has no options of its own beyond these two.
void answer_help_or_version(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    // "-stylesheet" is one of Qt's options, not -s -t -y ... -h.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Configures and monitors a Varolux densitometer signal processor over a "
                       "serial line. Preferences are kept in Settings.xml in the working "
                       "directory."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    // Options the parser does not know belong to Qt; they are not errors here.
    parser.parse(arguments);
    if (!parser.isSet(help) && !parser.isSet(version))
        return;

    // The help text names the program as it was started, which it takes from
    // an application object; one without a GUI needs no display.
    QCoreApplication core(argc, argv);
    if (parser.isSet(help))
        parser.showHelp(0);
    std::printf("varolux %s\n", VAROLUX_VERSION);
    std::exit(0);
}

} // namespace

// The icon lives in the window library's resources; they must be registered
// before the application icon is set. (Outside any namespace: the macro
// declares the initialiser where it stands.)
static void init_resources()
{
    Q_INIT_RESOURCE(resources);
}

int main(int argc, char *argv[])
{
    // Before anything else, so that no signal finds the default action; a
    // signal that comes before the event loop waits in the handler's pipe.
    ShutdownSignals::install();
    answer_help_or_version(argc, argv);

    // The debug output is for whoever looks into the link or a Save; it is
    // off unless QT_LOGGING_RULES (which takes precedence) turns it on.
    QLoggingCategory::setFilterRules(QStringLiteral("varolux.*.debug=false"));
    // These take effect only when set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    QApplication app(argc, argv);
    init_resources();
    // Ties the window to varolux.desktop (task bar, Wayland) and gives every
    // window and dialog the program's icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("varolux"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/varolux.svg")));
    // Before the window: the window's start-up boxes run loops of their own.
    ShutdownSignals termination;
    int result = 0;
    {
        MainWindow window;
        if (!termination.requested()) {
            termination.set_window(&window);
            termination.set_drain(window.shutdown_drain());
            window.show();
            result = app.exec();
        }
    }
    return result;
}
