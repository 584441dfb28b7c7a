#include "window/reachability.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include <qpa/qplatformnativeinterface.h>

namespace
{

std::function<bool()> &trayProbe()
{
    static std::function<bool()> probe;
    return probe;
}

// An X server ignores a focus request whose time is older than its last focus change, and
// window managers refuse activations stamped before the user's last action elsewhere. Qt
// stamps them with the time of the last event the program received, which for a program
// that sat untouched in the background is long past: the raise a second start asks for
// would then leave the focus where it was. The server's current time is what the request
// really answers to.
void takeServerTimeForActivation()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!native || !screen)
        return;
    // The xcb integration's own resources, as Qt's X11 extras use them.
    const auto now =
        quint32(reinterpret_cast<quintptr>(native->nativeResourceForScreen("gettimestamp", screen)));
    using SetAppTime = void (*)(QScreen *, quint32);
    const auto setAppTime = reinterpret_cast<SetAppTime>(
        reinterpret_cast<void *>(native->nativeResourceFunctionForScreen("setapptime")));
    if (now != 0 && setAppTime)
        setAppTime(screen, now);
}

} // namespace

bool systemTrayAvailable()
{
    if (trayProbe())
        return trayProbe()();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void setSystemTrayProbe(std::function<bool()> probe)
{
    trayProbe() = std::move(probe);
}

void answerRaiseRequest(QWidget *window)
{
    if (!window)
        return;
    if (!systemTrayAvailable() && (window->isHidden() || window->isMinimized()))
        window->showNormal();
    if (window->isVisible() && !window->isMinimized()) {
        window->raise();
        takeServerTimeForActivation();
        window->activateWindow();
    }
}
