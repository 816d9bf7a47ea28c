// A host with no application object of its own, as a C program would be:
// the window module makes the application on the first dialog. Checks what
// only such a host shows (the host's locale kept, the desktop's per-type
// icons, the application kept for later dialogs) and writes a picture of each
// dialog, with attachments of several types, into the given directory.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "kvo_email.h"

#ifdef KVO_TEST_WITH_XCB
#include <xcb/xcb.h>
#endif

namespace {

QString outDir;
int failures = 0;
unsigned long ownerWindow = 0;  // an X window of this host's own, on X11
bool ownerHonoured = true;
QStringList iconKeys;  // one rendering per row, to compare

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

void whenModal(std::function<void(QWidget*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(modal);
  });
  timer->start();
}

QString imageKey(const QIcon& icon) {
  const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()).toHex().left(4096));
}

// Lets the dialog lay itself out and paint, then takes its picture and
// closes it with Escape.
void pictureAndClose(QWidget* dialog, const QString& name) {
  QTimer::singleShot(200, dialog, [dialog, name] {
    check(dialog->grab().save(outDir + "/" + name), "picture saved");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dialog, &press);
  });
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

}  // namespace

// Runs inside the application's constructor, when the module makes it.
static void applicationStarting() {
  QTimer::singleShot(0, [] {
    whenModal([](QWidget* dialog) {
      if (ownerWindow != 0) {
        // Another toolkit's window as the owner: the dialog is transient for it.
        const QWindow* parent = dialog->windowHandle() ? dialog->windowHandle()->transientParent() : nullptr;
        ownerHonoured = parent != nullptr && parent->winId() == ownerWindow;
      }
      QListWidget* list = dialog->findChild<QListWidget*>("1017");
      for (int i = 0; list != nullptr && i < list->count(); ++i) iconKeys << imageKey(list->item(i)->icon());
      pictureAndClose(dialog, "view-dialog.png");
    });
  });
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dialog_screens MESSAGE.eml OUTPUT_DIR\n");
    return 2;
  }
  outDir = QString::fromLocal8Bit(argv[2]);
  const std::string localeBefore = std::setlocale(LC_ALL, nullptr);
  qAddPreRoutine(applicationStarting);

#ifdef KVO_TEST_WITH_XCB
  // On a real X server, a plain X window of our own stands for the caller's.
  xcb_connection_t* x = nullptr;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")) {
    x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x) == 0) {
      xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
      const xcb_window_t window = xcb_generate_id(x);
      xcb_create_window(x, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 300, 200, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
      xcb_map_window(x, window);
      xcb_flush(x);
      ownerWindow = window;
    }
  }
#endif
  MessageHandle* parsed = nullptr;
  check(Kvo_EmailLoadMessage(&parsed, argv[1]) == EMAIL_SUCCESS, "message loaded");
  check(Kvo_EmailShowViewDialog(parsed, reinterpret_cast<void*>(ownerWindow), "Quarterly figures and photos",
                                VIEW_FLAG_REPLY | VIEW_FLAG_REPLY_ALL | VIEW_FLAG_FORWARD |
                                    VIEW_FLAG_SAVE_AS) == VIEW_RESULT_CLOSED,
        "view dialog closed");
  check(ownerHonoured, "the dialog is transient for the owner window");
  check(QCoreApplication::instance() != nullptr, "the module made an application");
  check(qApp != nullptr && !qApp->quitOnLastWindowClosed(), "the application outlives its windows");
  check(std::setlocale(LC_ALL, nullptr) == localeBefore, "the host's locale is kept");
  // Per-type icons: pdf, txt, jpg, zip and html rows look different from each
  // other and from the generic fallback.
  check(iconKeys.size() == 6, "six rows");
  const QString fallback = imageKey(QIcon(":/kvo/FileIcon"));
  for (int i = 0; i < 5 && i < iconKeys.size(); ++i) {
    check(iconKeys[i] != fallback, "a desktop icon for the row's type");
    for (int j = 0; j < i; ++j) check(iconKeys[i] != iconKeys[j], "different types, different icons");
  }

  // The compose dialog, on the same application.
  const QString files = QDir::tempPath() + "/dialog-screens-files";
  QDir().mkpath(files);
  writeFile(files + "/budget.xlsx", "PK\x05\x06");
  writeFile(files + "/minutes.txt", "Minutes\n");
  writeFile(files + "/diagram.png", "\x89PNG");
  MessageHandle* message = nullptr;
  Kvo_EmailAllocateMessage(&message);
  AddressPair to = {const_cast<char*>("bob@example.org"), const_cast<char*>("Bob Example")};
  Kvo_EmailAddRecipient(message, &to, RECIPIENT_TO);
  AddressPair cc = {const_cast<char*>("carol@example.org"), const_cast<char*>("Carol")};
  Kvo_EmailAddRecipient(message, &cc, RECIPIENT_CC);
  Kvo_EmailSetSubject(message, "Budget for next year");
  Kvo_EmailSetBody(message, "Hello Bob,\n\nthe budget and the minutes are attached.\n\nAlice\n",
                   BODY_FORMAT_PLAIN, nullptr, "utf-8", ENCODING_AUTO);
  for (const char* name : {"budget.xlsx", "minutes.txt", "diagram.png"})
    Kvo_EmailAddAttachment(message, (files + "/" + name).toLocal8Bit().constData(), ENCODING_BASE64, nullptr,
                           nullptr);
  Kvo_EmailAddEncapsulatedMessage(message, parsed, 0);
  SessionHandle session = nullptr;
  Kvo_EmailCreateSmtpSession(&session, "127.0.0.1", 25);
  whenModal([](QWidget* dialog) { pictureAndClose(dialog, "compose-dialog.png"); });
  check(Kvo_EmailSmtpShowSendDialog(session, message, nullptr, "New message", 0, nullptr, 0) ==
            COMPOSE_RESULT_CLOSED,
        "compose dialog closed");
  QDir(files).removeRecursively();
  Kvo_EmailDestroySmtpSession(&session);
  Kvo_EmailFreeMessage(&message);
  Kvo_EmailFreeMessage(&parsed);
#ifdef KVO_TEST_WITH_XCB
  if (x != nullptr) xcb_disconnect(x);
#endif
  std::printf("%s (%s)\n", failures == 0 ? "pictures written" : "failures",
              ownerWindow != 0 ? "with an X owner window" : "no owner window");
  return failures == 0 ? 0 : 1;
}
