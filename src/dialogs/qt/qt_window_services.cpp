#include "qt_window_services.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLibraryInfo>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qt_dialog_window.h"

namespace kvo::dialogs::qt {

namespace {

// QApplication keeps argc and argv for its whole life and edits them.
int appArgc = 0;
char appName[] = "kvoemail";
char platformFlag[] = "-platform";
char platformXcb[] = "xcb";
char* appArgv[] = {appName, platformFlag, platformXcb, nullptr};

bool applicationMade = false;
QtWindowServices* services = nullptr;
QTemporaryDir* openedCopies = nullptr;  // files handed to the desktop; removed at exit
int openedSerial = 0;

// An X connection that opens, tried a few times: a refused probe is harmless,
// while Qt aborts the process when it cannot reach the display. Kept open
// until the application has its own connection, because this X server may
// hang up a connection opened right after another one closed.
xcb_connection_t* probeX() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return nullptr;
  for (int attempt = 0; attempt < 3; ++attempt) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (connection != nullptr && xcb_connection_has_error(connection) == 0) return connection;
    if (connection != nullptr) xcb_disconnect(connection);
    QThread::msleep(20);
  }
  return nullptr;
}

std::string firstPlatform() {
  const char* value = std::getenv("QT_QPA_PLATFORM");
  std::string platform = value != nullptr ? value : "";
  const size_t end = platform.find_first_of(";:");
  if (end != std::string::npos) platform.resize(end);
  return platform;
}

// The desktop's icon theme with per-type icons, for an application we made.
void useDesktopIcons() {
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    if (!paths.contains(dir + "/icons")) paths << dir + "/icons";
  QIcon::setThemeSearchPaths(paths);
  if (QIcon::themeName().isEmpty()) QIcon::setThemeName("hicolor");
  QIcon::setFallbackThemeName("Adwaita");
}

bool makeApplication() {
  const std::string platform = firstPlatform();
  xcb_connection_t* probe = nullptr;
  appArgc = 1;
  if (platform == "offscreen" || platform == "minimal") {
    // Headless on purpose: tests and screenshots.
  } else if (platform.empty() || platform == "xcb") {
    const QString plugin = QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms/libqxcb.so";
    if (!QFileInfo::exists(plugin)) return false;
    probe = probeX();
    if (probe == nullptr) return false;
    // Never let Qt guess: a guess may be an invisible platform.
    if (platform.empty()) appArgc = 3;
  } else {
    return false;
  }
  appArgv[1] = platformFlag;
  appArgv[2] = platformXcb;
  // The host's locale is the host's business.
  const char* current = std::setlocale(LC_ALL, nullptr);
  const std::string locale = current != nullptr ? current : "C";
  // Lives as long as the process: Qt cannot make a second one after it goes.
  static QApplication* application = nullptr;
  application = new QApplication(appArgc, appArgv);
  std::setlocale(LC_ALL, locale.c_str());
  if (probe != nullptr) xcb_disconnect(probe);
  application->setQuitOnLastWindowClosed(false);
  useDesktopIcons();
  applicationMade = true;
  return true;
}

void removeOpenedCopies() {
  delete openedCopies;
  openedCopies = nullptr;
}

}  // namespace

WindowServices* windowServices() {
  QCoreApplication* existing = QCoreApplication::instance();
  if (existing == nullptr) {
    // Ours is kept for the life of the process; once gone it is not remade.
    if (applicationMade || !makeApplication()) return nullptr;
    existing = QCoreApplication::instance();
  }
  // Widgets need a widget application, used from the thread that owns it.
  if (qobject_cast<QApplication*>(existing) == nullptr) return nullptr;
  if (existing->thread() != QThread::currentThread()) return nullptr;
  if (services == nullptr) services = new QtWindowServices;
  return services;
}

std::unique_ptr<DialogWindow> QtWindowServices::createDialog(const DialogTemplate& dialog,
                                                             DialogEvents& events, void* owner) {
  return std::make_unique<QtDialogWindow>(dialog, events, owner);
}

bool QtWindowServices::clipboardHasText() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data != nullptr && data->hasText();
}

void QtWindowServices::openWithDesktop(const std::string& path) {
  if (openedCopies == nullptr) {
    openedCopies = new QTemporaryDir(QDir::tempPath() + "/kvoemail-opened-XXXXXX");
    if (!openedCopies->isValid()) {
      removeOpenedCopies();
      return;
    }
    std::atexit(removeOpenedCopies);
  }
  const QString source = QFile::decodeName(path.c_str());
  const QString folder = openedCopies->filePath(QString::number(++openedSerial));
  if (!QDir().mkpath(folder)) return;
  const QString copy = folder + "/" + QFileInfo(source).fileName();
  // A second name for the same file where the file system allows, else a copy.
  std::error_code error;
  std::filesystem::create_hard_link(path, QFile::encodeName(copy).toStdString(), error);
  if (error && !QFile::copy(source, copy)) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(copy));
}

}  // namespace kvo::dialogs::qt

// The one symbol the module exports (see dialogs/window_module.h).
extern "C" Q_DECL_EXPORT kvo::dialogs::WindowServices* kvo_dialogs_window_services(
    uint32_t interfaceVersion) {
  if (interfaceVersion != kvo::dialogs::WindowServices::kInterfaceVersion) return nullptr;
  return kvo::dialogs::qt::windowServices();
}
