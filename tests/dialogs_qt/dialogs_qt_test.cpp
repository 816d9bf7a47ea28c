// The dialogs on screen, driven through the exported functions as a Qt
// program would call them: the window module finds this program's
// application and draws into it. Each case opens a dialog, acts on it from
// a timer once it is modal (typing, clicks, menus, keys), and checks the
// result, the message afterwards and the temporary files.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "kvo_email.h"

namespace {

using Action = std::function<void(QWidget*)>;

// Runs act on the first visible modal window other than `except` once it is
// up: the code under test opens it inside its own modal loop.
void whenModal(Action act, QWidget* except = nullptr) {
  // Only arms the watch and returns, so it must be called before the call that opens the window:
  // that call blocks in its own event loop, and the timer fires inside it. The timer is on the
  // heap because it has to outlive this function.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act, except] {
    QWidget* modal = QApplication::activeModalWidget();
    // While a box or chooser is still on its way, the dialog below it is the active modal window.
    // Passing that dialog as `except` keeps the watch from acting on it too early.
    if (modal == nullptr || modal == except || !modal->isVisible()) return;
    // Stopped before anything else, because the wait below and act itself run event loops in which
    // a live timer would fire again. deleteLater holds off until control is back in the loop that
    // fired the timer, so act and what it captured last through those nested loops.
    timer->stop();
    timer->deleteLater();
    // Keys reach a window's shortcuts only while it is the active one.
    modal->activateWindow();
    if (!QTest::qWaitForWindowActive(modal)) qWarning("modal window not active");
    act(modal);
  });
  timer->start();
}

// The same for a popup menu.
void whenPopup(std::function<void(QMenu*)> act) {
  // The watch is armed before the popup is opened, as with whenModal. A popup that is not a QMenu
  // makes the cast give null, and the timer goes on looking.
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr || !menu->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(menu);
  });
  timer->start();
}

// Answers the message box that comes up over owner with that button.
void whenAsked(QMessageBox::StandardButton answer, QWidget* owner) {
  // The next modal window over owner has to be a QMessageBox that offers this button, since both
  // the cast and the lookup are used directly.
  whenModal(
      [answer](QWidget* box) {
        QTest::mouseClick(qobject_cast<QMessageBox*>(box)->button(answer), Qt::LeftButton);
      },
      owner);
}

// Escape on the dialog, and the question it asks then answered.
void closeAnswering(QWidget* dialog, QMessageBox::StandardButton answer) {
  // The answer is arranged first: the question runs its own loop inside the key press, so keyClick
  // does not return until somebody has clicked a button.
  whenAsked(answer, dialog);
  QTest::keyClick(dialog, Qt::Key_Escape);
}

// Escape on the dialog once the current event is over.
void escapeSoon(QWidget* dialog) {
  // The delay lets the handler that is running now, and a window it is just closing, finish first.
  // With dialog as the context object, the shot is dropped if the dialog is destroyed before it is
  // due.
  QTimer::singleShot(50, dialog, [dialog] { QTest::keyClick(dialog, Qt::Key_Escape); });
}

// Once the file chooser over owner is up: look at it ("title|filters" and
// the chooser), then enter path and accept it.
void whenChooser(QWidget* owner, std::function<void(const QString&, QFileDialog*, QLineEdit*)> look,
                 const QString& path) {
  // "fileNameEdit" is the object name inside Qt's own file dialog, so this needs that dialog and
  // not the desktop's native one.
  whenModal(
      [look, path](QWidget* chooser) {
        auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
        auto* files = qobject_cast<QFileDialog*>(chooser);
        // Called before the path is entered, so the name field still shows what the dialog
        // suggested. For a save the first argument reads like "Save Attachment|All Files (*)".
        look(files->windowTitle() + "|" + files->nameFilters().join(";"), files, name);
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
      },
      owner);
}

// The compose dialog on message, asking before it drops a change, with act
// run on it once it is modal; the dialog's result.
int32_t composeAsking(SessionHandle session, MessageHandle* message, Action act) {
  // The order matters: the next call returns only when the dialog has ended, so an act armed after
  // it would come too late. act itself must see to it that the dialog gets closed.
  whenModal(std::move(act));
  return Kvo_EmailSmtpShowSendDialog(session, message, nullptr, "c", COMPOSE_FLAG_ASK_UPDATE, nullptr, 0);
}

// Chooses the item as a user does: highlight it, press Enter.
void choose(QMenu* menu, QAction* action) {
  // Goes through the menu's own key handling, which also closes the menu; triggering the action
  // directly would leave it open.
  menu->setActiveAction(action);
  QTest::keyClick(menu, Qt::Key_Return);
}

// True when one line of the message is exactly text.
bool hasLine(const QByteArray& message, const QByteArray& text) {
  // Accepts lines ended by LF or CR LF. Comparing whole lines matters for the subject checks:
  // "Subject: Before" is contained in "Subject: Before and after", but is not equal to it.
  for (QByteArray l : message.split('\n')) {
    if (l.endsWith('\r')) l.chop(1);
    if (l == text) return true;
  }
  return false;
}

QAction* actionNamed(QMenu* menu, const QString& text) {
  // Compares the text as stored, mnemonic sign included, so the caller asks for "&Close" and not
  // "Close".
  for (QAction* action : menu->actions())
    if (action->text() == text) return action;
  return nullptr;
}

// The dialogs' widgets have numbers as their object names. The widget type is part of the lookup:
// 1013 is the sender's line edit in the view dialog and a tool button, Cut, in the compose dialog.
QLineEdit* line(QWidget* dialog, int id) { return dialog->findChild<QLineEdit*>(QString::number(id)); }
QPlainTextEdit* body(QWidget* dialog) { return dialog->findChild<QPlainTextEdit*>("1004"); }
QListWidget* list(QWidget* dialog) { return dialog->findChild<QListWidget*>("1017"); }
QToolButton* button(QWidget* dialog, int command) {
  return dialog->findChild<QToolButton*>(QString::number(command));
}

// Waits (spinning the loop) until condition holds or about two seconds pass.
bool eventually(const std::function<bool()>& condition) {
  // 200 rounds of 10 ms. qWait handles events meanwhile, so a dialog can update its buttons, and
  // the condition gets one last look after the final wait.
  for (int i = 0; i < 200; ++i) {
    if (condition()) return true;
    QTest::qWait(10);
  }
  return condition();
}

QByteArray readFile(const QString& path) {
  // A file that cannot be opened gives the same empty array as an empty one, so callers compare
  // the content they expect.
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file below dir, relative to it.
QStringList filesBelow(const QString& dir) {
  // Hidden files count as well, and sorting makes the result independent of the order in which the
  // directory is read.
  QStringList out;
  QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(dir).relativeFilePath(it.next());
  out.sort();
  return out;
}

// The tooltip a button shows when the pointer rests on it.
QString tooltipOf(QWidget* widget) {
  // Sends the help event straight to the widget, so no real pointer or hover delay is involved,
  // and then reads back the text Qt is showing.
  QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), widget->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(widget, &help);
  return QToolTip::text();
}

// KEY='value' lines of the mail servers' state file.
std::map<std::string, std::string> readState(const char* path) {
  // A file that cannot be read gives an empty map. A line is split at its first '=', so a value
  // may contain more of them, and lines without one are skipped.
  std::map<std::string, std::string> state;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return state;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    const qsizetype equals = raw.indexOf('=');
    if (equals < 0) continue;
    QByteArray value = raw.mid(equals + 1);
    // Quotes are taken off only as a pair: 'abc' becomes abc, while a value with a quote at one
    // end alone stays as it is.
    if (value.size() >= 2 && value.startsWith('\'') && value.endsWith('\''))
      value = value.mid(1, value.size() - 2);
    state[raw.left(equals).toStdString()] = value.toStdString();
  }
  return state;
}

// Key presses that carry each character as its text, as a keyboard layout
// that has the letters would send them (keyClicks knows ASCII keys only).
void typeKeys(QWidget* widget, const QString& text) {
  // The key code says nothing, and the edit fields insert the event's text. Each event carries one
  // UTF-16 unit, which covers the accented letters typed here.
  for (const QChar c : text)
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Set by main from the command line. While it is null, the test that needs a mail server is
// skipped.
const char* statePath = nullptr;

}  // namespace

// QTest runs each private slot as a test; the functions in the plain private section are helpers.
// A test arms its actions, makes the blocking dialog call, and looks at the results afterwards.
// QVERIFY and QCOMPARE only return from the function they stand in, so the actions record what
// they see in local variables, and the test itself does the comparing.
class DialogsQtTest : public QObject {
  Q_OBJECT

 private:
  QString data(const char* name) { return QStringLiteral(KVO_DIALOG_TEST_DATA "/") + name; }
  // TMPDIR has to name a directory that nothing else writes to during the run, because leftovers()
  // takes whatever it finds there for the dialogs' doing.
  QString tmp() { return qEnvironmentVariable("TMPDIR"); }

  // Gives null when the file does not load. The caller owns the message and frees it.
  MessageHandle* loadMessage() {
    MessageHandle* message = nullptr;
    if (Kvo_EmailLoadMessage(&message, data("attachments.eml").toUtf8().constData()) != EMAIL_SUCCESS)
      return nullptr;
    return message;
  }

  // The casts are there because AddressPair has non-const pointers. Tests that type the fields
  // themselves pass empty texts. The caller frees the message.
  MessageHandle* composed(const char* to, const char* subject, const char* text) {
    MessageHandle* message = nullptr;
    Kvo_EmailAllocateMessage(&message);
    AddressPair author = {const_cast<char*>("alice@example.org"), const_cast<char*>("Alice")};
    AddressPair recipient = {const_cast<char*>(to), const_cast<char*>("")};
    Kvo_EmailAddAuthor(message, &author);
    Kvo_EmailAddRecipient(message, &recipient, RECIPIENT_TO);
    Kvo_EmailSetSubject(message, subject);
    Kvo_EmailSetBody(message, text, BODY_FORMAT_PLAIN, nullptr, "utf-8", ENCODING_AUTO);
    return message;
  }

  // Shows what a dialog really changed, by writing the message out and reading the bytes back. The
  // file is removed again so that leftovers() does not report it. A failed save gives an empty
  // array, in which hasLine finds nothing.
  QByteArray saved(MessageHandle* message) {
    const QString path = tmp() + "/saved.eml";
    QFile::remove(path);
    if (Kvo_EmailSaveMessage(message, path.toUtf8().constData(), SAVE_FLAG_OVERWRITE) != EMAIL_SUCCESS)
      return {};
    const QByteArray bytes = readFile(path);
    QFile::remove(path);
    return bytes;
  }

  // Nothing of the dialogs is left in the temporary directory (files the
  // desktop was given stay until the process ends, in a folder of their own).
  QStringList leftovers() {
    QStringList out;
    for (const QString& file : filesBelow(tmp()))
      if (!file.startsWith("kvoemail-opened-")) out << file;
    // filesBelow lists files only, so an empty directory left behind would go unnoticed without
    // this second pass. The slash marks such entries as directories.
    for (const QString& dir : QDir(tmp()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
      if (!dir.startsWith("kvoemail-opened-")) out << dir + "/";
    return out;
  }

 private slots:
  void viewDialogShowsEveryPartAndEndsWithItsCommand() {
    MessageHandle* message = loadMessage();
    QVERIFY(message != nullptr);
    // Several flags start out as the opposite of what is expected, such as forwardEnabled, so the
    // checks fail if the action never ran.
    struct Seen {
      QString title, from, to, cc, date, subject, body;
      QStringList rows, menus, actionsMenu;
      int iconless = 0;
      bool replyEnabled = false, forwardEnabled = true, saveGrayed = false;
    } seen;
    whenModal([&](QWidget* dialog) {
      seen.title = dialog->windowTitle();
      seen.from = line(dialog, 1013)->text();
      seen.to = line(dialog, 1000)->text();
      seen.cc = line(dialog, 1001)->text();
      seen.date = line(dialog, 1002)->text();
      seen.subject = line(dialog, 1003)->text();
      seen.body = body(dialog)->toPlainText();
      for (int i = 0; i < list(dialog)->count(); ++i) {
        seen.rows << list(dialog)->item(i)->text();
        if (list(dialog)->item(i)->icon().isNull()) ++seen.iconless;
      }
      QMenuBar* bar = dialog->findChild<QMenuBar*>();
      // Each entry of the Actions menu is kept as "text|shortcut". The portable form of the
      // shortcut does not depend on the platform or language.
      for (QAction* top : bar->actions()) {
        seen.menus << top->text();
        if (top->text() == "&Actions")
          for (QAction* item : top->menu()->actions())
            seen.actionsMenu << item->text() + "|" + item->shortcut().toString(QKeySequence::PortableText);
      }
      // Only the reply flag is passed below, so Reply should be usable and Forward should not.
      seen.replyEnabled = button(dialog, 1018)->isEnabled();
      seen.forwardEnabled = button(dialog, 1020)->isEnabled();
      // Ctrl+R, as the Actions menu labels it.
      QTest::keyClick(body(dialog), Qt::Key_R, Qt::ControlModifier);
    });
    // The key press ends the dialog with the reply result. The dash in the caption is not ASCII,
    // so this also checks that the title is taken as UTF-8.
    QCOMPARE(Kvo_EmailShowViewDialog(message, nullptr, "Figures \u2013 view", VIEW_FLAG_REPLY),
             VIEW_RESULT_REPLY);
    QCOMPARE(seen.title, QString("Figures \u2013 view"));
    QVERIFY2(seen.from.contains("alice@example.org"), qPrintable(seen.from));
    QVERIFY2(seen.to.contains("bob@example.org"), qPrintable(seen.to));
    QVERIFY2(seen.cc.contains("carol@example.org"), qPrintable(seen.cc));
    QVERIFY2(seen.date.contains("2026"), qPrintable(seen.date));
    QCOMPARE(seen.subject, QString("Quarterly figures and photos"));
    QVERIFY2(seen.body.contains("up 5 \u20ac per unit"), qPrintable(seen.body));
    // Five files and the enclosed message, whose row has no file name to look for here.
    QCOMPARE(seen.rows.size(), 6);
    for (const char* name : {"report.pdf", "notes.txt", "photo.jpg", "archive.zip", "page.html"})
      QVERIFY2(seen.rows.contains(name), qPrintable(seen.rows.join(",")));
    QCOMPARE(seen.iconless, 0);
    QCOMPARE(seen.menus, QStringList({"&File", "&Edit", "&Actions"}));
    QCOMPARE(seen.actionsMenu,
             QStringList({"&Reply|Ctrl+R", "Reply to A&ll|Ctrl+Shift+R", "&Forward|Ctrl+F"}));
    QVERIFY(seen.replyEnabled);
    QVERIFY(!seen.forwardEnabled);

    // Without the flags the same keys do nothing; Escape closes.
    whenModal([&](QWidget* dialog) {
      // Neither key may end the dialog. It is still open when Escape arrives, and the closed
      // result below proves it, since a working shortcut would have returned its own command.
      QTest::keyClick(body(dialog), Qt::Key_R, Qt::ControlModifier);
      QTest::keyClick(body(dialog), Qt::Key_F, Qt::ControlModifier);
      escapeSoon(dialog);
    });
    QCOMPARE(Kvo_EmailShowViewDialog(message, nullptr, "v", 0), VIEW_RESULT_CLOSED);
    // The toolbar's Forward button, enabled by its flag.
    whenModal([&](QWidget* dialog) { QTest::mouseClick(button(dialog, 1020), Qt::LeftButton); });
    QCOMPARE(Kvo_EmailShowViewDialog(message, nullptr, "v", VIEW_FLAG_FORWARD), VIEW_RESULT_FORWARD);
    QCOMPARE(leftovers(), QStringList());
    Kvo_EmailFreeMessage(&message);
  }

  // One long chain inside a single dialog: open a file row, save another through the context menu
  // and the chooser, open the enclosed message, then close both dialogs. Each link is armed before
  // the event that sets it off.
  void viewDialogOpensSavesAndNestsAttachments() {
    MessageHandle* message = loadMessage();
    QVERIFY(message != nullptr);
    const QString savedPath = tmp() + "/saved-report.pdf";
    QString nestedSubject, saveChooser;
    QStringList contextItems;
    whenModal([&](QWidget* dialog) {
      QListWidget* rows = list(dialog);
      // Opening a file row hands a copy to the desktop.
      const QRect notes = rows->visualItemRect(rows->findItems("notes.txt", Qt::MatchExactly).front());
      // Clicks go to the viewport, because the item rectangles are in its coordinates and not in
      // those of the list frame.
      QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, notes.center());
      // Save As from the row's context menu, through the save chooser.
      QListWidgetItem* report = rows->findItems("report.pdf", Qt::MatchExactly).front();
      // The double click above has changed the selection. With report.pdf alone selected, Save As
      // concerns one file and suggests its name.
      rows->clearSelection();
      report->setSelected(true);
      const QPoint at = rows->visualItemRect(report).center();
      // Waits for the menu that the context event at the end of this action opens. The chooser is
      // armed before the menu entry is chosen, as choosing it opens the chooser.
      whenPopup([&, dialog](QMenu* menu) {
        for (QAction* action : menu->actions()) contextItems << action->text();
        whenChooser(
            dialog,
            [&, dialog](const QString& chooser, QFileDialog*, QLineEdit* name) {
              // The name field still has the suggested "report.pdf"; savedPath replaces it after
              // this function returns.
              saveChooser = chooser + "|" + name->text();
              // Then the enclosed message opens as a view dialog of its own.
              QTimer::singleShot(50, dialog, [&, dialog] {
                // Runs from a timer because the chooser is still open while it is being looked at;
                // by now it should have closed and the dialog takes clicks again.
                QListWidget* r = list(dialog);
                // The enclosed message is the last row, after the five files.
                const QRect enclosed = r->visualItemRect(r->item(r->count() - 1));
                whenModal(
                    [&](QWidget* nested) {
                      nestedSubject = line(nested, 1003)->text();
                      // The inner dialog gets its Escape at once. The outer one gets it later,
                      // because it takes no input until the inner modal loop has ended.
                      QTest::keyClick(nested, Qt::Key_Escape);
                      escapeSoon(dialog);
                    },
                    dialog);
                QTest::mouseDClick(r->viewport(), Qt::LeftButton, {}, enclosed.center());
              });
            },
            savedPath);
        choose(menu, menu->actions().at(1));  // "Save As..."
      });
      // Built by hand to put the menu exactly on the report row. The event needs the point twice,
      // in viewport and in screen coordinates.
      QContextMenuEvent event(QContextMenuEvent::Mouse, at, rows->viewport()->mapToGlobal(at));
      QApplication::sendEvent(rows->viewport(), &event);
    });
    QCOMPARE(Kvo_EmailShowViewDialog(message, nullptr, "v", 0), VIEW_RESULT_CLOSED);
    // The empty texts are the separators.
    QCOMPARE(contextItems, QStringList({"Open", "Save As...", "", "Select All", "", "View"}));
    QCOMPARE(saveChooser, QString("Save Attachment|All Files (*)|report.pdf"));
    QVERIFY(readFile(savedPath).startsWith("%PDF-1.4"));
    QCOMPARE(nestedSubject, QString("Earlier note"));
    // The opened copy outlives the dialog; the dialog's own files are gone.
    QStringList opened;
    for (const QString& file : filesBelow(tmp()))
      if (file.startsWith("kvoemail-opened-")) opened << file;
    // Exactly one copy, that of the double-clicked row. The enclosed message and the saved
    // attachment must not add to this folder.
    QCOMPARE(opened.size(), 1);
    QVERIFY2(opened.front().endsWith("/notes.txt"), qPrintable(opened.front()));
    QCOMPARE(readFile(tmp() + "/" + opened.front()), QByteArray("Line one\nLine two\n"));
    // The saved file is the test's own doing and has to go before leftovers() is asked.
    QFile::remove(savedPath);
    QCOMPARE(leftovers(), QStringList());
    Kvo_EmailFreeMessage(&message);
  }

  void composeDialogSendsWhatWasTypedThroughTheServer() {
    if (statePath == nullptr) QSKIP("no mail servers given");
    const auto state = readState(statePath);
    // Catches a state file that could not be read, before at() would throw on the empty map.
    QVERIFY(state.count("KVO_SMTP_PORT") == 1);
    SessionHandle session = nullptr;
    QCOMPARE(Kvo_EmailCreateSmtpSession(&session, "127.0.0.1",
                                        static_cast<uint16_t>(std::stoi(state.at("KVO_SMTP_PORT")))),
             EMAIL_SUCCESS);
    // Unlike the other compose tests, this one connects and logs in first, since the dialog sends
    // through the session it is given.
    QCOMPARE(Kvo_EmailSmtpConnect(session), EMAIL_SUCCESS);
    QCOMPARE(Kvo_EmailSmtpSetAuthInfo(session, state.at("KVO_MAIL_USER").c_str(),
                                      state.at("KVO_MAIL_PASSWORD").c_str()),
             EMAIL_SUCCESS);
    QCOMPARE(Kvo_EmailSmtpLogin(session, 0), EMAIL_SUCCESS);
    MessageHandle* message = composed("", "", "");
    // The process id tells this run's mail from that of earlier runs in the same inbox.
    const QString subject = QString("Hello from the dialog %1").arg(QCoreApplication::applicationPid());
    const QString to = QString::fromStdString(state.at("KVO_MAIL_ADDRESS2"));
    // The recipient and subject were left empty on purpose, so what arrives can only have come
    // from the key presses. The click on Send ends the dialog.
    whenModal([&](QWidget* dialog) {
      QTest::keyClicks(line(dialog, 1000), to);
      QTest::keyClicks(line(dialog, 1003), subject);
      body(dialog)->setFocus();
      QTest::keyClicks(body(dialog), "Typed in the dialog.");
      QTest::mouseClick(button(dialog, 1010), Qt::LeftButton);
    });
    QCOMPARE(Kvo_EmailSmtpShowSendDialog(session, message, nullptr, "New message", 0, nullptr, 0),
             COMPOSE_RESULT_SENT);
    // In a Maildir, "new" holds delivered mail that no reader has picked up yet, one file per
    // message.
    const QString inbox = QString::fromStdString(state.at("KVO_MAIL_DIR")) + "/mail/" +
                          QString::fromStdString(state.at("KVO_MAIL_USER2")) + "/Maildir/new";
    // Delivered, with the typed subject (read back through the library).
    QStringList subjects;
    // The server may deliver a moment after it has accepted the mail, so the folder is read again
    // until the subject turns up. The list is emptied each round, so a failure prints the last
    // look only.
    QVERIFY2(eventually([&] {
               subjects.clear();
               for (const QString& name : QDir(inbox).entryList(QDir::Files)) {
                 MessageHandle* mail = nullptr;
                 if (Kvo_EmailLoadMessage(&mail, (inbox + "/" + name).toUtf8().constData()) != EMAIL_SUCCESS)
                   continue;
                 char buffer[512];
                 // Capacity on the way in, length of the subject on the way out, which is why it
                 // is set afresh for each mail.
                 int32_t length = sizeof buffer;
                 if (Kvo_EmailGetSubject(mail, buffer, &length) == EMAIL_SUCCESS)
                   subjects << QString::fromUtf8(buffer, length);
                 Kvo_EmailFreeMessage(&mail);
               }
               return subjects.contains(subject);
             }),
             qPrintable(subjects.join(" | ")));
    bool bodyFound = false;
    // The mail has been seen by now, so a single pass without waiting is enough.
    for (const QString& name : QDir(inbox).entryList(QDir::Files))
      if (readFile(inbox + "/" + name).contains("Typed in the dialog.")) bodyFound = true;
    QVERIFY(bodyFound);
    QCOMPARE(leftovers(), QStringList());
    Kvo_EmailFreeMessage(&message);
    Kvo_EmailDestroySmtpSession(&session);
  }

  void composeDialogAsksBeforeClosingAChangedMessage() {
    // The session is never connected. The dialog opens on it all the same, and nothing is sent in
    // this test.
    SessionHandle session = nullptr;
    QCOMPARE(Kvo_EmailCreateSmtpSession(&session, "127.0.0.1", 25), EMAIL_SUCCESS);
    MessageHandle* message = composed("bob@example.org", "Before", "Body");
    struct Case {
      QMessageBox::StandardButton answer;
      int result;
      const char* subjectAfter;
    };
    // The three cases share one message, so the order counts: Cancel and No must leave "Before" in
    // place for the next case, and Yes, which changes it, comes last.
    for (const Case& c : {Case{QMessageBox::Cancel, COMPOSE_RESULT_CLOSED, "Before"},
                          Case{QMessageBox::No, COMPOSE_RESULT_CLOSED, "Before"},
                          Case{QMessageBox::Yes, COMPOSE_RESULT_UPDATED, "Before and after"}}) {
      QString caption;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      bool cancelled = c.answer == QMessageBox::Cancel;
      const int32_t result = composeAsking(session, message, [&](QWidget* dialog) {
        line(dialog, 1003)->setFocus();
        // Puts the cursor at the end without selecting, so the typed text is added to "Before" and
        // does not replace it.
        line(dialog, 1003)->end(false);
        QTest::keyClicks(line(dialog, 1003), " and after");
        // Does the work of closeAnswering by hand, because the caption and icon of the box have to
        // be read before it is answered.
        whenModal(
            [&, dialog](QWidget* box) {
              auto* mb = qobject_cast<QMessageBox*>(box);
              caption = mb->windowTitle();
              icon = mb->icon();
              QTest::mouseClick(mb->button(c.answer), Qt::LeftButton);
              // Cancel only dismisses the question. The dialog stays open and would block the test
              // for good, so a second Escape is answered with No, which is why this case also ends
              // as closed.
              if (cancelled) {
                // Still open: close it unchanged the second time round.
                QTimer::singleShot(50, dialog, [dialog] { closeAnswering(dialog, QMessageBox::No); });
              }
            },
            dialog);
        QTest::keyClick(dialog, Qt::Key_Escape);
      });
      QCOMPARE(result, c.result);
      QCOMPARE(caption, QString("Message Update"));
      QCOMPARE(icon, QMessageBox::Warning);
      // The whole line is compared, so after Cancel or No a subject that had been changed would
      // not pass for "Before".
      QVERIFY2(hasLine(saved(message), QByteArray("Subject: ") + c.subjectAfter),
               qPrintable(QString::fromUtf8(saved(message))));
    }
    Kvo_EmailFreeMessage(&message);
    Kvo_EmailDestroySmtpSession(&session);
  }

  // Typed text that is not ASCII reaches the message whole: the subject
  // reads back decoded, the body is labelled UTF-8.
  void composeDialogKeepsTypedTextThatIsNotAscii() {
    SessionHandle session = nullptr;
    QCOMPARE(Kvo_EmailCreateSmtpSession(&session, "127.0.0.1", 25), EMAIL_SUCCESS);
    MessageHandle* message = composed("bob@example.org", "", "");
    const QString subject = QString::fromUtf8("Gr\u00fc\u00dfe aus K\u00f6ln");
    const QString text = QString::fromUtf8("Sch\u00f6ne Gr\u00fc\u00dfe");
    const int32_t result = composeAsking(session, message, [&](QWidget* dialog) {
      // typeKeys is used because keyClicks can send only ASCII, and these texts contain umlauts
      // and sharp s.
      line(dialog, 1003)->setFocus();
      typeKeys(line(dialog, 1003), subject);
      body(dialog)->setFocus();
      typeKeys(body(dialog), text);
      closeAnswering(dialog, QMessageBox::Yes);
    });
    QCOMPARE(result, COMPOSE_RESULT_UPDATED);
    const QByteArray bytes = saved(message);
    QVERIFY2(bytes.contains("charset=UTF-8"), bytes.constData());
    const QString path = tmp() + "/typed.eml";
    QFile file(path);
    // Loading takes a path, so the saved bytes go back to disk. The file is closed before the load
    // so that everything has been written out.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    MessageHandle* reread = nullptr;
    QCOMPARE(Kvo_EmailLoadMessage(&reread, path.toUtf8().constData()), EMAIL_SUCCESS);
    char buffer[256];
    int32_t length = sizeof buffer;
    // The subject has now gone from the keys through the encoded header and back. Comparing the
    // decoded text leaves open which encoding the header uses.
    QCOMPARE(Kvo_EmailGetSubjectUtf8(reread, buffer, &length), EMAIL_SUCCESS);
    QCOMPARE(QString::fromUtf8(buffer, length), subject);
    Kvo_EmailFreeMessage(&reread);
    QFile::remove(path);
    Kvo_EmailFreeMessage(&message);
    Kvo_EmailDestroySmtpSession(&session);
  }

  void composeDialogImportanceAttachAndListKeys() {
    SessionHandle session = nullptr;
    QCOMPARE(Kvo_EmailCreateSmtpSession(&session, "127.0.0.1", 25), EMAIL_SUCCESS);
    MessageHandle* message = composed("bob@example.org", "Importance", "Body");
    QStringList importanceItems;
    QString tooltipBefore, tooltipAfter, attachChooser, rowText;
    // Starts at -1 because 0 is the expected result; otherwise a chain that broke off early would
    // look like a successful delete.
    int rowsAfterDelete = -1;
    const int32_t result = composeAsking(session, message, [&](QWidget* dialog) {
      QToolButton* importance = button(dialog, 1016);
      whenPopup([&, dialog](QMenu* menu) {
        for (QAction* action : menu->actions()) importanceItems << action->text();
        // Choosing High closes the menu. What follows waits 50 ms, so the new tooltip is read and
        // the attach button clicked with no popup in the way.
        choose(menu, actionNamed(menu, "High"));
        // Attach through the open chooser.
        QTimer::singleShot(50, dialog, [&, dialog] {
          tooltipAfter = tooltipOf(button(dialog, 1016));
          whenChooser(
              dialog,
              [&, dialog](const QString& chooser, QFileDialog* files, QLineEdit*) {
                // The file mode is noted too: ExistingFiles means that the user may pick several
                // files at once.
                attachChooser =
                    chooser + "|" + (files->fileMode() == QFileDialog::ExistingFiles ? "several" : "one");
                QTimer::singleShot(50, dialog, [&, dialog] {
                  QListWidget* rows = list(dialog);
                  // With any other number of rows the count is recorded instead of a name, so a
                  // failing comparison says how many there were.
                  rowText = rows->count() == 1 ? rows->item(0)->text() : QString::number(rows->count());
                  rows->setFocus();
                  // The key acts on the selected rows of the focused list, so both have to be set
                  // first.
                  rows->item(0)->setSelected(true);
                  QTest::keyClick(rows, Qt::Key_Delete);
                  rowsAfterDelete = rows->count();
                  // Save the change.
                  closeAnswering(dialog, QMessageBox::Yes);
                });
              },
              QDir::cleanPath(data("../../data/compose/report.txt")));
          QTest::mouseClick(button(dialog, 1011), Qt::LeftButton);
        });
      });
      // Read before the click below, since that opens the menu and the choice made there changes
      // the text.
      tooltipBefore = tooltipOf(importance);
      // The arrow part of the button opens the menu.
      QTest::mouseClick(importance, Qt::LeftButton, {},
                        QPoint(importance->width() - 3, importance->height() / 2));
    });
    QCOMPARE(result, COMPOSE_RESULT_UPDATED);
    QCOMPARE(importanceItems, QStringList({"Low", "Normal", "High"}));
    QCOMPARE(tooltipBefore, QString("Importance: Normal"));
    QCOMPARE(tooltipAfter, QString("Importance: High"));
    QCOMPARE(attachChooser, QString("Attach File|All Files (*)|several"));
    QCOMPARE(rowText, QString("report.txt"));
    QCOMPARE(rowsAfterDelete, 0);
    const QByteArray text = saved(message);
    // Choosing High is stored as X-Priority 1. The attachment was removed before the change was
    // saved, so its name must not appear anywhere in the message.
    QVERIFY2(hasLine(text, "X-Priority: 1"), text.constData());
    QVERIFY2(!text.contains("report.txt"), text.constData());
    QCOMPARE(leftovers(), QStringList());
    Kvo_EmailFreeMessage(&message);
    Kvo_EmailDestroySmtpSession(&session);
  }

  void composeDialogKeysMenusAndButtonStates() {
    SessionHandle session = nullptr;
    QCOMPARE(Kvo_EmailCreateSmtpSession(&session, "127.0.0.1", 25), EMAIL_SUCCESS);
    MessageHandle* message = composed("bob@example.org", "Keys", "first line");
    struct Seen {
      QString selectedTo, bodyAfterUndo, bodyAfterTab, fileMenu, closeKey;
      bool subjectFocusedAfterShiftTab = false, toFocusedAfterListTab = false;
      bool cutOffWithoutSelection = false, cutOnWithSelection = false, pasteOnWithClipboard = false;
      bool bodyHasTabAfterShiftTab = true;
    } seen;
    // Set before the dialog opens, so there is something for Paste to offer.
    QGuiApplication::clipboard()->setText("clip");
    const int32_t result = composeAsking(session, message, [&](QWidget* dialog) {
      QLineEdit* to = line(dialog, 1000);
      to->setFocus();
      // Focus may already have selected the text. Without this, the check of Ctrl+A could pass
      // although the key did nothing.
      to->deselect();
      QTest::keyClick(to, Qt::Key_A, Qt::ControlModifier);
      seen.selectedTo = to->selectedText() == to->text() ? "all" : to->selectedText();

      QPlainTextEdit* text = body(dialog);
      text->setFocus();
      text->moveCursor(QTextCursor::End);
      // The buttons follow the selection and the clipboard with some delay, so their state is
      // polled and not read once.
      seen.cutOffWithoutSelection = eventually([&] { return !button(dialog, 1013)->isEnabled(); });
      seen.pasteOnWithClipboard = eventually([&] { return button(dialog, 1015)->isEnabled(); });
      QTest::keyClicks(text, " more");
      // Alt+Backspace has to act as undo. The five typed characters go back as one step: "first
      // line more" becomes "first line" again.
      QTest::keyClick(text, Qt::Key_Backspace, Qt::AltModifier);
      seen.bodyAfterUndo = text->toPlainText();
      // In the body, Tab is a character and does not move the focus; Shift+Tab is the way out of
      // it.
      QTest::keyClick(text, Qt::Key_Tab);
      seen.bodyAfterTab = text->toPlainText();
      QTest::keyClick(text, Qt::Key_Backtab, Qt::ShiftModifier);
      seen.subjectFocusedAfterShiftTab = QApplication::focusWidget() == line(dialog, 1003);
      // One tab is right, the one typed above. None or two would mean that Shift+Tab had edited
      // the text, and both make this true.
      seen.bodyHasTabAfterShiftTab = text->toPlainText().count('\t') != 1;
      text->setFocus();
      text->selectAll();
      seen.cutOnWithSelection = eventually([&] { return button(dialog, 1013)->isEnabled(); });

      list(dialog)->setFocus();
      // The list is the last stop in the tab order, so Tab wraps round to the To field.
      QTest::keyClick(list(dialog), Qt::Key_Tab);
      seen.toFocusedAfterListTab = QApplication::focusWidget() == to;

      // Alt+F opens the File menu; Close ends the dialog.
      whenPopup([&](QMenu* menu) {
        // A separator has no text and adds a bare ";", which is where the double semicolons in the
        // expected string come from.
        for (QAction* action : menu->actions()) seen.fileMenu += action->text() + ";";
        QAction* close = actionNamed(menu, "&Close");
        seen.closeKey = close->shortcut().toString(QKeySequence::PortableText);
        // The body still differs from the message because of the tab, so closing brings up the
        // question. It is armed before the menu entry is chosen.
        whenAsked(QMessageBox::No, dialog);
        choose(menu, close);
      });
      QTest::keyClick(to, Qt::Key_F, Qt::AltModifier);
    });
    QCOMPARE(result, COMPOSE_RESULT_CLOSED);
    QCOMPARE(seen.selectedTo, QString("all"));
    QCOMPARE(seen.bodyAfterUndo, QString("first line"));
    QCOMPARE(seen.bodyAfterTab, QString("first line\t"));
    QVERIFY(seen.subjectFocusedAfterShiftTab);
    QVERIFY(!seen.bodyHasTabAfterShiftTab);
    QVERIFY(seen.toFocusedAfterListTab);
    QVERIFY(seen.cutOffWithoutSelection);
    QVERIFY(seen.cutOnWithSelection);
    QVERIFY(seen.pasteOnWithClipboard);
    QCOMPARE(seen.fileMenu, QString("S&end;;&Import File...;;&Close;"));
    QCOMPARE(seen.closeKey, QString("Alt+F4"));
    Kvo_EmailFreeMessage(&message);
    Kvo_EmailDestroySmtpSession(&session);
  }

  void viewDialogListModesSaveMessageAndOwner() {
    MessageHandle* message = loadMessage();
    QVERIFY(message != nullptr);
    // A real window of this program, shown before its native handle is passed as the owner. The
    // dialog should end up with this very widget as its parent.
    QWidget host;
    host.setWindowTitle("host");
    host.show();
    const QString savedPath = tmp() + "/kept";
    struct Seen {
      QWidget* parent = nullptr;
      QStringList modes;
      QString chooser;
    } seen;
    std::function<void(int)> pickMode;  // lives until the dialog has ended
    whenModal([&](QWidget* dialog) {
      seen.parent = dialog->parentWidget();
      QListWidget* rows = list(dialog);
      // Sums up the list as mode/icon width/direction, for example "icons/32/across".
      auto describe = [rows] {
        return QString("%1/%2/%3")
            .arg(rows->viewMode() == QListView::IconMode ? "icons" : "list")
            .arg(rows->iconSize().width())
            .arg(rows->flow() == QListView::LeftToRight ? "across" : "down");
      };
      seen.modes << describe();
      // Each view mode through the list's context menu (on empty space).
      pickMode = [&, rows, dialog, describe](int step) {
        // Steps 0 to 2 pick the entry of that number, and each arms the next one from a timer;
        // step 3 saves the message and ends the chain. The inner functions copy step and describe
        // because they run after this call has returned.
        static const char* const names[] = {"Small Icons", "List", "Large Icons"};
        if (step == 3) {
          // Then File > Save As... writes the whole message.
          whenPopup([&, dialog](QMenu* file) {
            whenChooser(
                dialog,
                [&, dialog](const QString& chooser, QFileDialog* files, QLineEdit* name) {
                  // The chosen path "kept" has no extension. The default suffix noted here is what
                  // turns it into the "kept.eml" read below.
                  seen.chooser = chooser + "|" + files->defaultSuffix() + "|" + name->text();
                  escapeSoon(dialog);
                },
                savedPath);
            choose(file, actionNamed(file, "Save As..."));
          });
          QTest::keyClick(line(dialog, 1003), Qt::Key_F, Qt::AltModifier);
          return;
        }
        whenPopup([&, describe, step](QMenu* menu) {
          QAction* view = actionNamed(menu, "View");
          whenPopup([&, menu, describe, step](QMenu* sub) {
            if (sub == menu) return;
            choose(sub, actionNamed(sub, names[step]));
            // A short wait lets both menus close before the list is described and the next menu is
            // opened.
            QTimer::singleShot(30, [&, describe, step] {
              seen.modes << describe();
              pickMode(step + 1);
            });
          });
          // Right on the highlighted View entry opens its submenu, which the watch armed just
          // above then handles.
          menu->setActiveAction(view);
          QTest::keyClick(menu, Qt::Key_Right);
        });
        rows->clearSelection();
        // Four pixels in from the bottom right corner, where no item lies. With the selection
        // cleared as well, the menu is the one for the list itself.
        const QPoint empty(rows->viewport()->width() - 4, rows->viewport()->height() - 4);
        QContextMenuEvent event(QContextMenuEvent::Mouse, empty, rows->viewport()->mapToGlobal(empty));
        QApplication::sendEvent(rows->viewport(), &event);
      };
      pickMode(0);
    });
    QCOMPARE(Kvo_EmailShowViewDialog(message, reinterpret_cast<void*>(host.winId()), "v", VIEW_FLAG_SAVE_AS),
             VIEW_RESULT_CLOSED);
    QCOMPARE(seen.parent, &host);
    // The first entry is the state on opening; the other three follow Small Icons, List and Large
    // Icons. The last equals the first, so the dialog starts with large icons.
    QCOMPARE(seen.modes,
             QStringList({"icons/32/across", "list/16/across", "list/16/down", "icons/32/across"}));
    QCOMPARE(seen.chooser, QString("Save Message As|Email Message (*.eml)|eml|Quarterly figures and photos"));
    QVERIFY2(readFile(savedPath + ".eml").contains("Subject: Quarterly figures and photos"),
             qPrintable(QDir(tmp()).entryList().join(",")));
    QFile::remove(savedPath + ".eml");
    QCOMPARE(leftovers(), QStringList());
    Kvo_EmailFreeMessage(&message);
  }

  void composeDialogOnTopWhenAsked() {
    SessionHandle session = nullptr;
    QCOMPARE(Kvo_EmailCreateSmtpSession(&session, "127.0.0.1", 25), EMAIL_SUCCESS);
    MessageHandle* message = composed("bob@example.org", "Top", "Body");
    // Runs once without the flag and once with it, so a dialog that was always on top would fail
    // the first round.
    for (const uint32_t flags : {0u, static_cast<uint32_t>(COMPOSE_FLAG_TOPMOST)}) {
      bool onTop = false;
      QString caption;
      whenModal([&](QWidget* dialog) {
        onTop = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        caption = dialog->windowTitle();
        // Nothing has been changed and the flag for asking is not given, so Escape closes at once
        // with no box to answer.
        QTest::keyClick(dialog, Qt::Key_Escape);
      });
      QCOMPARE(Kvo_EmailSmtpShowSendDialog(session, message, nullptr, "Caption as given", flags, nullptr, 0),
               COMPOSE_RESULT_CLOSED);
      QCOMPARE(onTop, flags != 0);
      QCOMPARE(caption, QString("Caption as given"));
    }
    Kvo_EmailFreeMessage(&message);
    Kvo_EmailDestroySmtpSession(&session);
  }

  void aCallFromAnotherThreadIsRefused() {
    MessageHandle* message = loadMessage();
    QVERIFY(message != nullptr);
    int32_t result = 0;
    // Widgets belong to the thread of the application object, so the call has to return an error
    // without opening anything. No action is armed: a dialog that did open would keep join()
    // waiting.
    std::thread other([&] { result = Kvo_EmailShowViewDialog(message, nullptr, "v", 0); });
    other.join();
    QCOMPARE(result, EMAIL_ERR_DIALOG_CREATE);
    Kvo_EmailFreeMessage(&message);
  }
};

int main(int argc, char** argv) {
  // An optional last argument: the mail servers' state file.
  if (argc > 1 && QByteArray(argv[argc - 1]).endsWith(".env")) statePath = argv[--argc];
  // Created before any test runs, so the window module finds an application and does not make its
  // own. By now argc no longer counts a state file, so neither Qt nor QTest takes its path for an
  // argument.
  QApplication app(argc, argv);
  DialogsQtTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "dialogs_qt_test.moc"
