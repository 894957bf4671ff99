// A cadet's first voyage through the real main window: the real service graph over a real
// SQLCipher file, the fake web service on loopback, the test's clocks; every step a user
// takes is a click or a key press on a control found by its key.

#include "app/app_state.h"
#include "db/app_database.h"
#include "db/meta_keys.h"
#include "evidence/capture_picker.h"
#include "evidence/evidence_store.h"
#include "evidence/mp4_builder.h"
#include "evidence/photo_builder.h"
#include "protocol/canonical_json.h"
#include "security/officer_guard.h"
#include "store/entry_log.h"
#include "support/base_package.h"
#include "support/fake_picker.h"
#include "support/small_disk.h"
#include "walkthrough_driver.h"
#include "ui/book/book_screen.h"
#include "ui/book/task_screen.h"
#include "ui/book/test_screen.h"
#include "ui/chapters/chapter_screen.h"
#include "ui/keyed_list.h"
#include "ui/page_stack.h"
#include "ui/screens/app_pages.h"
#include "ui/screens/checks_screen.h"
#include "ui/screens/home_screen.h"
#include "ui/screens/moved_screen.h"
#include "ui/screens/settings_screen.h"
#include "ui/screens/voyage_form.h"
#include "ui/screens/voyages_screen.h"
#include "ui/signing/register_officer_page.h"
#include "ui/signing/sign_flow_page.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>

namespace kelvora {
namespace {

using Json = nlohmann::ordered_json;
using test::FakeAnswer;

constexpr const char *kEmail = "cadet@example.org";
constexpr const char *kPassword = "correct horse";
constexpr const char *kCode = "314159";
// Two different PINs: kPin is typed at the first start and on the lock screen, kOfficerPin at the
// officer's registration and for each later signature.
const QString kPin = QStringLiteral("2580");
const QString kOfficerPin = QStringLiteral("135791");

// The deck book with the chapters a cadet fills in on board: the personal details, the sea
// service, the monthly confirmations, a table of rows and the COLREG rules.
Json deckForms()
{
    // The tests build control keys from the keys in this text: chapter "personal" is the tile
    // chapter-personal, field "surname" the input field-surname, item "r1" the control colreg-r1.
    // A key changed here must be changed in fillTheChapters() too.
    return Json::parse(R"json({
        "chapters": [
            {"key": "personal", "no": 1, "title": {"en": "Personal details", "et": "Isikuandmed"}},
            {"key": "service", "no": 2, "title": {"en": "Sea service", "et": "Meresõit"}},
            {"key": "confirmations", "no": 3, "title": {"en": "Monthly confirmations", "et": "Kuu kinnitused"}},
            {"key": "publications", "no": 4, "title": {"en": "Publications on board", "et": "Väljaanded pardal"}},
            {"key": "colreg", "no": 5, "title": {"en": "COLREG", "et": "COLREG"}}
        ],
        "personal": {"heading_en": "Personal details", "heading_et": "Isikuandmed",
                     "fields": [{"key": "surname", "en": "Surname", "et": "Perekonnanimi"},
                                {"key": "born", "type": "date", "en": "Date of birth", "et": "Sünniaeg"}]},
        "certificates": {"rows": [], "columns": [{"key": "number", "en": "Number", "et": "Number"}]},
        "particulars": {"groups": []},
        "service": {"columns": {"ship": {"en": "Ship (IMO)", "et": "Laev (IMO)"},
                                "power": {"en": "Main engine power (kW)", "et": "Peamasina võimsus (kW)"},
                                "position": {"en": "Position on board", "et": "Ametikoht pardal"},
                                "service": {"en": "Sea service", "et": "Merestaaž"},
                                "watch": {"en": "Watch-keeping service", "et": "Vahistaaž"}},
                    "position_default": "Deck cadet"},
        "rows": {
            "publication": {"columns": [
                {"key": "day", "type": "date", "fill": "cadet", "en": "Date", "et": "Kuupäev"},
                {"key": "title", "fill": "cadet", "en": "Publication", "et": "Väljaanne", "max": 60}]},
            "colreg": {"columns": {"rule": {"en": "Rule", "et": "Reegel"}},
                       "groups": [{"en": "Part A", "et": "A-osa", "title_en": "General", "title_et": "Üldist",
                                   "items": [{"key": "r1", "label_en": "1 Application", "label_et": "1 Kohaldamine"},
                                             {"key": "r2", "label_en": "2 Responsibility", "label_et": "2 Vastutus"}]}]}
        }
    })json");
}

// A cadet before the first voyage: no voyage on the server yet.
Json walkthroughPackage()
{
    Json package = test::basePackage();
    package["cadet"] = { { "name", "Mari Maasikas" }, { "school", "Mereakadeemia" } };
    package["voyages"] = Json::array();
    package["books"]["deck"]["forms"] = deckForms();
    // A reference into package, so the lines below edit it in place. Adding another book to
    // book_state after this line could leave it dangling, as the ordered JSON object keeps its
    // members in a vector.
    Json &deck = package["book_state"]["deck"];
    deck["evidence"] = Json::array();
    deck["personal"] = { { "fields", Json::object() }, { "times", Json::object() } };
    deck["certificates"] = Json::array();
    deck["particulars"] = Json::array();
    return package;
}

Json testSet()
{
    // Three questions of two options each. Option 0 is the right one in the data and the pass mark
    // equals the total, so a single wrong answer fails the test. The screen shows the options in a
    // drawn order, which is why callers look up where option 0 landed.
    Json questions = Json::array();
    for (int id = 1; id <= 3; ++id) {
        questions.push_back({ { "id", id },
                              { "src", "shared" },
                              { "question_et", "Küsimus " + std::to_string(id) },
                              { "question_en", "Question " + std::to_string(id) },
                              { "options", Json::array({ { { "et", "Jah" }, { "en", "Yes" } }, { { "et", "Ei" }, { "en", "No" } } }) },
                              { "correct", 0 } });
    }
    return { { "set", "set-1.1" }, { "questions", questions }, { "pass_mark", 3 }, { "total", 3 } };
}

// The steps run in sequence on one window and hand results on through members:
// proposeAndConfirmVoyage() fills voyage and officer, which signInTheBook() and fillTheChapters()
// need, and evidenceAndTestOnATask() fills evidence, which expectServerHoldsTheEvidence()
// compares. A failed ASSERT ends just the helper it stands in, so callers ask HasFatalFailure()
// before they go on.
class Walkthrough : public ::testing::Test
{
protected:
    Walkthrough()
    {
        // All of this is set before root.start(), which firstStart() calls: the account has to
        // exist when the sign-in is sent, and the package and the content when the device asks for
        // them.
        root.home = &makeHomeScreen;
        root.app.fake.setAccount(kEmail, kPassword, kCode);
        root.app.fake.setPackage(walkthroughPackage());
        // _testSet is declared last, but the members are all initialised before this body runs.
        // The set hangs on task 1.3, the task whose screen later offers the test.
        const Json content = { { "version", "c1" },
                               { "books", { { "deck", { { "tasks", { { "1.3", { { "test", _testSet } } } } } } } } } };
        root.app.fake.setContent("c1", content.dump());
    }

    // These accessors look their object up on each call. restart() destroys the application root
    // and builds another, so a reference kept across it would dangle.
    AppState &state() { return root.state(); }
    AppDatabase &db() { return *state().services().db; }
    EntryLog &log() { return *state().services().log; }
    // The id must already be stored, as the optional is dereferenced directly; the tests ask for
    // it after a sync.
    std::string device() { return *db().getMeta(meta::deviceUuid); }
    // Both parts are needed: the first page keeps its name while other pages lie on top of it, and
    // a depth of 1 says that none does.
    bool onHome() { return root.window->firstPageName() == QStringLiteral("home") && root.stack().depth() == 1; }

    // First start: the language, a sign-in that the server answers with a request for the
    // code, the code, the PIN twice, and home.
    void firstStart()
    {
        root.start();
        ASSERT_EQ(root.window->firstPageName(), QStringLiteral("language"));
        // Found by its text, with an empty key. The choice decides the rest of the run: later
        // steps look for Estonian texts such as "Reisid" and "Seaded".
        ASSERT_TRUE(driver.click(driver.find<QPushButton>({}, QStringLiteral("Eesti"))));
        ASSERT_TRUE(driver.settle([&] { return root.window->firstPageName() == QStringLiteral("signIn"); }));

        ASSERT_TRUE(driver.type(QStringLiteral("email"), QString::fromLatin1(kEmail)));
        ASSERT_TRUE(driver.type(QStringLiteral("password"), QString::fromLatin1(kPassword)));
        ASSERT_TRUE(driver.click(QStringLiteral("signIn")));
        // Waits until the state is no longer busy as well, so the server's answer has been dealt
        // with before the page is checked. The page must still be signIn, now asking for the code.
        ASSERT_TRUE(driver.settle([&] { return state().needsCode() && !state().busy(); }));
        ASSERT_EQ(root.window->firstPageName(), QStringLiteral("signIn"));
        // The code field is the one field without a key.
        QLineEdit *code = nullptr;
        // If no such field is found, code stays null: type() reports that and the assertion ends
        // the step before keyClick() could use the null pointer.
        for (QLineEdit *field : root.top()->findChildren<QLineEdit *>()) {
            if (field->isVisible() && field->objectName().isEmpty())
                code = field;
        }
        ASSERT_TRUE(driver.type(code, QString::fromLatin1(kCode)));
        // The Return key submits the code; no button is clicked for it.
        QTest::keyClick(code, Qt::Key_Return);
        ASSERT_TRUE(driver.settle([&] { return root.window->firstPageName() == QStringLiteral("setPin"); }));

        ASSERT_TRUE(driver.type(QStringLiteral("pin"), kPin));
        ASSERT_TRUE(driver.type(QStringLiteral("pinRepeat"), kPin));
        ASSERT_TRUE(driver.click(QStringLiteral("savePin")));
        ASSERT_TRUE(driver.settle([&] { return onHome() && !state().busy(); }));
        ASSERT_NE(qobject_cast<HomeScreen *>(root.top()), nullptr);
        ASSERT_EQ(state().locale(), "et");
        // The cadet's tile shows once home has read the package.
        ASSERT_TRUE(driver.settle([&] {
            // The label may be missing on the first polls, hence the null check before its text is
            // read.
            auto *cadet = driver.find<QLabel>(QStringLiteral("cadetName"));
            return cadet && cadet->text() == QStringLiteral("Mari Maasikas");
        }));
    }

    std::vector<std::string> kinds()
    {
        // The kinds come in log order, so comparing with a list checks the order of the entries as
        // well.
        std::vector<std::string> all;
        for (const StoredEntry &entry : log().all())
            all.push_back(entry.kind);
        return all;
    }

    // Null while another page is on top. The steps use both answers: a page means that the flow
    // has opened, null that it has closed.
    SignFlowPage *flowPage() { return qobject_cast<SignFlowPage *>(root.top()); }

    // The signing flow's day and summary, as an officer reads them, up to the officer list.
    void flowToOfficers()
    {
        // The flow may not be on the stack at the first polls, so the null check comes before
        // loading().
        ASSERT_TRUE(driver.settle([&] { return flowPage() && !flowPage()->loading(); }));
        ASSERT_TRUE(driver.click(QStringLiteral("dayContinue")));
        ASSERT_TRUE(driver.click(QStringLiteral("summaryContinue")));
        ASSERT_TRUE(driver.settle([&] { return flowPage() && flowPage()->step() == SignStep::officer; }));
    }

    // The flow signed by an officer of the list with the officer's PIN, and closed.
    void signAs(const QString &officerKey)
    {
        flowToOfficers();
        // A failed assertion in flowToOfficers() returns from that function alone; without this
        // test the steps below would go on against the wrong page.
        if (HasFatalFailure())
            return;
        // officerKey is "officer:" followed by the officer's id, and the control key puts
        // "officer-" before it, so for an id of 7 the button would be "officer-officer:7".
        ASSERT_TRUE(driver.settle([&] { return driver.find(QStringLiteral("officer-") + officerKey) != nullptr; }));
        ASSERT_TRUE(driver.click(QStringLiteral("officer-") + officerKey));
        ASSERT_TRUE(driver.type(QStringLiteral("officerPin"), kOfficerPin));
        ASSERT_TRUE(driver.click(QStringLiteral("signButton")));
        ASSERT_TRUE(driver.settle([&] { return flowPage() && flowPage()->step() == SignStep::saved; }));
        ASSERT_TRUE(driver.click(QStringLiteral("done")));
        // This wait sees just that the flow is gone. The entry it wrote and the page below it are
        // for the caller to wait for.
        ASSERT_TRUE(driver.settle([&] { return !flowPage(); }));
    }

    // Home → "Reisid" → a new voyage on the form, then its confirmation through the signing
    // flow by an officer of the ship who registers on this device: details, the ship, a
    // specimen drawn with the mouse, and a PIN that signs the confirmation.
    void proposeAndConfirmVoyage()
    {
        // buttonNamed() matches the start of the accessible name, so a tile whose name goes on
        // after "Reisid" is still found.
        ASSERT_TRUE(driver.click(driver.buttonNamed(QStringLiteral("Reisid"))));
        ASSERT_TRUE(driver.settle([&] { return qobject_cast<VoyagesScreen *>(root.top()) != nullptr; }));
        ASSERT_TRUE(driver.click(QStringLiteral("newVoyage")));
        ASSERT_TRUE(driver.settle([&] { return qobject_cast<VoyageFormPage *>(root.top()) != nullptr; }));
        // The screens count days on the application's clock.
        const QDate today = root.app.timeline.now().date();
        // The voyage spans today, from 20 days ago to 100 days ahead, so entries dated today fall
        // inside it. The IMO number keeps the standard check digit: 9*7 + 0*6 + 7*5 + 4*4 + 7*3 +
        // 2*2 = 139, which ends in 9 like the number itself. Keep both properties when changing
        // these values.
        const std::pair<const char *, QString> typed[] = {
            { "shipName", QStringLiteral("Nordic Tern") },
            { "imo", QStringLiteral("9074729") },
            { "companyName", QStringLiteral("Tern Shipping") },
            { "signOn", today.addDays(-20).toString(Qt::ISODate) },
            { "signOffPlanned", today.addDays(100).toString(Qt::ISODate) },
        };
        for (const auto &[key, text] : typed)
            ASSERT_TRUE(driver.type(QString::fromLatin1(key), text));
        ASSERT_TRUE(driver.click(QStringLiteral("saveVoyage")));
        // Waits for the closed form and for the written entry, since the lines below read the
        // first entry of the log.
        ASSERT_TRUE(driver.settle([&] { return qobject_cast<VoyagesScreen *>(root.top()) && log().all().size() == 1; }));
        ASSERT_EQ(kinds(), std::vector<std::string> { "voyage.propose" });
        // The voyage gets its id on the device, so the test reads it back from the log. Later
        // control keys and entries are compared with it.
        voyage = log().all()[0].json->at("payload").at("voyage_uuid").get<std::string>();
        const QString key = QString::fromStdString(voyage);

        ASSERT_TRUE(driver.settle([&] { return driver.find(QStringLiteral("confirmVoyage-") + key) != nullptr; }));
        ASSERT_TRUE(driver.click(QStringLiteral("confirmVoyage-") + key));
        ASSERT_TRUE(driver.settle([&] { return qobject_cast<VoyageFormPage *>(root.top()) != nullptr; }));
        // The same form and button serve the confirmation, but this time saving leads to the
        // calendar and the signing flow, not straight back to the list.
        ASSERT_TRUE(driver.click(QStringLiteral("saveVoyage")));
        // The day of the confirmation on the calendar: today, as it opens.
        ASSERT_TRUE(driver.settle([&] { return datePicker() != nullptr; }));
        ASSERT_TRUE(driver.click(datePicker()->findChild<QPushButton *>(QStringLiteral("dialogConfirm"))));
        flowToOfficers();
        if (HasFatalFailure())
            return;
        // No officer is known on this device yet, so the list is left through the registration and
        // not through an officer's button, as signAs() does later.
        ASSERT_TRUE(driver.settle([&] { return driver.find(QStringLiteral("registerOfficer")) != nullptr; }));
        ASSERT_TRUE(driver.click(QStringLiteral("registerOfficer")));
        // A lambda and not a pointer: it looks at the top page on each call, so it gives null once
        // the registration has closed.
        const auto registration = [&] { return qobject_cast<RegisterOfficerPage *>(root.top()); };
        ASSERT_TRUE(driver.settle([&] { return registration() != nullptr; }));

        ASSERT_TRUE(driver.type(QStringLiteral("name"), QStringLiteral("Ann Lee")));
        auto *rank = driver.find<QComboBox>(QStringLiteral("rank"));
        ASSERT_NE(rank, nullptr);
        // MatchContains finds the rank inside a longer entry. findText() gives -1 when nothing
        // matches, which the next assertion catches.
        const int chief = rank->findText(QStringLiteral("Chief Officer"), Qt::MatchContains);
        ASSERT_GE(chief, 0);
        rank->setCurrentIndex(chief);
        // setCurrentIndex() does not send activated(), which Qt keeps for a choice made by the
        // user, so the signal is sent by hand for a page that listens to it.
        Q_EMIT rank->activated(chief);
        ASSERT_TRUE(driver.type(QStringLiteral("cocNo"), QStringLiteral("EST-1234")));
        ASSERT_TRUE(driver.type(QStringLiteral("cocState"), QStringLiteral("Estonia")));
        ASSERT_TRUE(driver.type(QStringLiteral("email"), QStringLiteral("ann@example.org")));
        ASSERT_TRUE(driver.click(QStringLiteral("detailsContinue")));
        // The steps to the ship and to the specimen must change within the click itself, so no
        // wait stands before these checks. The step from the specimen to the PIN is waited for.
        ASSERT_EQ(registration()->step(), RegisterOfficerPage::Step::ship);
        ASSERT_TRUE(driver.click(QStringLiteral("shipRight")));
        ASSERT_EQ(registration()->step(), RegisterOfficerPage::Step::specimen);

        QWidget *pad = driver.find(QStringLiteral("specimen-pad"));
        ASSERT_NE(pad, nullptr);
        QTest::mousePress(pad, Qt::LeftButton, {}, QPoint(20, 30));
        // Fourteen moves from x = 30 to x = 160, with y = 30 + x % 40: x = 30 gives 60, x = 40
        // gives 30 and x = 50 gives 40. The stroke thus goes up and down between the press and the
        // release.
        for (int x = 30; x <= 160; x += 10)
            QTest::mouseMove(pad, QPoint(x, 30 + (x % 40)));
        QTest::mouseRelease(pad, Qt::LeftButton, {}, QPoint(160, 40));
        ASSERT_TRUE(driver.click(QStringLiteral("specimenContinue")));
        ASSERT_TRUE(driver.settle([&] { return registration() && registration()->step() == RegisterOfficerPage::Step::pin; }));
        ASSERT_TRUE(driver.type(QStringLiteral("pin"), kOfficerPin));
        ASSERT_TRUE(driver.type(QStringLiteral("pinAgain"), kOfficerPin));
        ASSERT_TRUE(driver.click(QStringLiteral("register")));
        // The registration signs the waiting confirmation with the PIN just chosen, so the flow is
        // already at its saved step and signAs() is not needed here.
        ASSERT_TRUE(driver.settle([&] { return flowPage() && flowPage()->step() == SignStep::saved; }));
        ASSERT_TRUE(driver.click(QStringLiteral("done")));
        ASSERT_TRUE(driver.settle([&] { return qobject_cast<VoyagesScreen *>(root.top()) != nullptr; }));

        // The order counts: the officer's registration must stand in the log before the
        // confirmation that this officer signs.
        ASSERT_EQ(kinds(), (std::vector<std::string> { "voyage.propose", "officer.register", "voyage.confirm" }));
        const std::vector<LocalOfficer> officers = state().services().officerGuard->localOfficers();
        ASSERT_EQ(officers.size(), 1u);
        officer = QStringLiteral("officer:") + QString::fromStdString(officers[0].officerUuid);
        // Copied into a Json of its own, so it does not depend on how long the entries returned by
        // all() live.
        const Json confirm = *log().all()[2].json;
        EXPECT_EQ(confirm.at("signer").at("officer"), officers[0].officerUuid);
        EXPECT_EQ(confirm.at("payload").at("voyage_uuid"), voyage);
        EXPECT_FALSE(log().all()[1].json->at("payload").at("specimen_png").get<std::string>().empty());
        // If the wait runs out, the streamed text shows what the label held at that moment, or
        // nothing if there was no label.
        ASSERT_TRUE(driver.settle([&] { return textOf(QStringLiteral("voyageState-") + key) == QStringLiteral("pardal kinnitatud"); }))
            << textOf(QStringLiteral("voyageState-") + key).toStdString();
        root.stack().pop();
        ASSERT_TRUE(driver.settle([&] { return onHome(); }));
    }

    BookScreen *bookScreen() { return qobject_cast<BookScreen *>(root.top()); }

    std::size_t entriesOfKind(const std::string &kind)
    {
        // A number and not a yes or no, so a caller can take the count before an action and then
        // demand exactly one more.
        const std::vector<std::string> all = kinds();
        return std::size_t(std::count(all.begin(), all.end(), kind));
    }

    // Home → "Praktikapäevik": the ship's familiarisation ticked and signed, the muster
    // stations, and two tasks ticked in the tree and signed together, each by the officer who
    // registered, with the officer's PIN.
    void signInTheBook()
    {
        ASSERT_TRUE(driver.click(driver.buttonNamed(QStringLiteral("Praktikapäevik"))));
        // The page can be on top before it has its data, so the wait asks for the snapshot as
        // well.
        ASSERT_TRUE(driver.settle([&] { return bookScreen() && bookScreen()->snapshot(); }));

        // In selection mode a click ticks an item. Signing ends the mode, which the wait after
        // signAs() checks, so the tasks further down need another click on this button.
        ASSERT_TRUE(driver.click(QStringLiteral("select")));
        ASSERT_TRUE(bookScreen()->selectionMode());
        ASSERT_TRUE(driver.click(QStringLiteral("item-F1")));
        ASSERT_TRUE(driver.click(QStringLiteral("item-F2")));
        ASSERT_EQ(bookScreen()->tickedItems(), (std::set<std::string> { "F1", "F2" }));
        ASSERT_TRUE(driver.click(QStringLiteral("signSelected")));
        signAs(officer);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(driver.settle([&] { return bookScreen() && !bookScreen()->selectionMode(); }));
        ASSERT_EQ(entriesOfKind("familiarisation.sign"), 1u);

        ASSERT_TRUE(driver.type(QStringLiteral("boatStation"), QStringLiteral("Paat 2")));
        ASSERT_TRUE(driver.type(QStringLiteral("fireStation"), QStringLiteral("Sild")));
        ASSERT_TRUE(driver.click(QStringLiteral("musterSign")));
        signAs(officer);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(driver.settle([&] { return bookScreen() && entriesOfKind("muster.set") == 1; }));
        // The wait above has seen the muster entry, and the newest entry stands last in the log.
        const Json muster = *log().all().back().json;
        EXPECT_EQ(muster.at("payload").at("boat_station"), "Paat 2");
        // With the items and the stations signed the familiarisation is complete: the tasks open.
        ASSERT_TRUE(driver.click(QStringLiteral("select")));
        ASSERT_TRUE(driver.settle([&] { return !driver.find(QStringLiteral("famFirstBanner")); }));
        // Each fold lies inside the one before it, so they are opened from the outside in: part-0,
        // part-0-0, then part-0-0-0 with the tasks.
        for (const char *fold : { "part-0", "part-0-0", "part-0-0-0" })
            ASSERT_TRUE(driver.click(QString::fromLatin1(fold)));
        ASSERT_TRUE(driver.click(QStringLiteral("task-1.1")));
        ASSERT_TRUE(driver.click(QStringLiteral("task-1.2")));
        ASSERT_EQ(bookScreen()->tickedTasks(), (std::set<std::string> { "1.1", "1.2" }));
        ASSERT_TRUE(driver.click(QStringLiteral("signSelected")));
        signAs(officer);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(driver.settle([&] { return bookScreen() && !bookScreen()->selectionMode(); }));
        // Two tasks but one entry: signing them together writes a single task.sign whose task_nos
        // lists both.
        ASSERT_EQ(entriesOfKind("task.sign"), 1u);
        const Json signedTasks = *log().all().back().json;
        EXPECT_EQ(signedTasks.at("payload").at("task_nos"), Json({ "1.1", "1.2" }));
        EXPECT_EQ(signedTasks.at("voyage"), voyage);
        root.stack().pop();
        ASSERT_TRUE(driver.settle([&] { return onHome(); }));
    }

    // The desktop's file chooser from here on answers with the files the test writes.
    test::FakeFileChooser &injectChooser()
    {
        auto chooser = std::make_unique<test::FakeFileChooser>();
        // Taken before the pointer moves into the picker, which then owns the chooser. The
        // reference holds as long as that picker does, so it must not be used after restart().
        test::FakeFileChooser &kept = *chooser;
        state().services().picker = std::make_unique<PlatformEvidencePicker>(std::move(chooser));
        return kept;
    }

    QString writePicked(const QString &name, const QByteArray &bytes)
    {
        const QString path = root.app.dir.path() + QStringLiteral("/picked/") + name;
        QDir().mkpath(QFileInfo(path).path());
        // The file is flushed and closed as it goes out of scope, before the caller hands the path
        // to the chooser.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // A visible control of a dialog, whether the dialog stands in the window or apart.
    QWidget *dialogControl(const QString &key)
    {
        // Dialogs that are children of the main window come first, then the visible top-level
        // ones, so a dialog with another parent or none is found too. Null means that the control
        // is in neither, which addEvidence() also uses to see that the dialog has closed.
        if (QDialog *dialog = driver.openDialog()) {
            if (QWidget *found = test::visible<QWidget>(dialog, key))
                return found;
        }
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QDialog *>(widget) && widget->isVisible()) {
                if (QWidget *found = test::visible<QWidget>(widget, key))
                    return found;
            }
        }
        return nullptr;
    }

    TaskScreen *taskScreen() { return qobject_cast<TaskScreen *>(root.top()); }

    // One file added on the task screen: the chooser picks it, the caption is typed and saved.
    void addEvidence(test::FakeFileChooser &chooser, const QString &path, const QString &caption, bool firstTime)
    {
        const std::size_t before = entriesOfKind("evidence.add");
        // The chooser must have its answer before the click that opens it.
        chooser.answer(path);
        ASSERT_TRUE(driver.click(QStringLiteral("evidenceAdd")));
        // The notice is expected once: the photo is added with firstTime true, the video with
        // false, which goes straight to the caption.
        if (firstTime) {
            ASSERT_TRUE(driver.settle([&] { return dialogControl(QStringLiteral("evidenceNoticeOk")) != nullptr; }));
            ASSERT_TRUE(driver.click(dialogControl(QStringLiteral("evidenceNoticeOk"))));
        }
        ASSERT_TRUE(driver.settle([&] { return dialogControl(QStringLiteral("evidenceCaption")) != nullptr; }));
        // The caption may be a multi-line or a single-line field. The driver types into a
        // QLineEdit, so a plain text edit gets its focus and keys here; a control of neither class
        // becomes a null that type() reports.
        auto *field = qobject_cast<QPlainTextEdit *>(dialogControl(QStringLiteral("evidenceCaption")));
        if (field) {
            field->setFocus();
            QTest::keyClicks(field, caption);
        } else {
            ASSERT_TRUE(driver.type(qobject_cast<QLineEdit *>(dialogControl(QStringLiteral("evidenceCaption"))), caption));
        }
        ASSERT_TRUE(driver.click(dialogControl(QStringLiteral("evidenceSave"))));
        // The dialog has to be gone as well, or the next call could find the old caption field and
        // type into it.
        ASSERT_TRUE(driver.settle([&] { return entriesOfKind("evidence.add") == before + 1 && !dialogControl(QStringLiteral("evidenceSave")); }));
    }

    // Home → book → task 1.3, not yet signed: a photo and a video as its evidence, then its
    // test from the task screen, every answer right.
    void evidenceAndTestOnATask()
    {
        test::FakeFileChooser &chooser = injectChooser();
        ASSERT_TRUE(driver.click(driver.buttonNamed(QStringLiteral("Praktikapäevik"))));
        ASSERT_TRUE(driver.settle([&] { return bookScreen() && bookScreen()->snapshot(); }));
        for (const char *fold : { "part-0", "part-0-0", "part-0-0-0" }) {
            // A fold is clicked just as long as the task's row is not visible, so folds that
            // already stand open are left alone.
            if (!driver.find(QStringLiteral("row-task-1.3"))) {
                ASSERT_TRUE(driver.click(QString::fromLatin1(fold)));
            }
        }
        ASSERT_TRUE(driver.click(QStringLiteral("row-task-1.3")));
        ASSERT_TRUE(driver.settle([&] { return taskScreen() != nullptr; }));

        const QByteArray photo = test::photo::encoded(test::photo::markedPicture({ 800, 600 }), "jpeg");
        const QByteArray video = test::mp4::movie(test::mp4::mvhd0(1000, 5000));
        addEvidence(chooser, writePicked(QStringLiteral("plan.jpg"), photo), QStringLiteral("Reisiplaan"), true);
        if (HasFatalFailure())
            return;
        addEvidence(chooser, writePicked(QStringLiteral("drill.mp4"), video), QStringLiteral("Õppus"), false);
        if (HasFatalFailure())
            return;
        // The log keeps the order of adding, so evidence[0] is the photo and evidence[1] the
        // video; expectServerHoldsTheEvidence() relies on that.
        for (const StoredEntry &entry : log().all()) {
            if (entry.kind == "evidence.add")
                evidence.push_back(entry.json->at("payload").at("evidence_uuid").get<std::string>());
        }
        ASSERT_EQ(evidence.size(), 2u);
        // Kept for the end, where the server's video must equal the picked bytes. The photo is
        // compared with what the device stored, not with the picked file.
        pickedVideo = video;

        // The content reaches the device in the background; the test shows once it is there.
        ASSERT_TRUE(driver.settle([&] { return driver.find(QStringLiteral("startTest")) != nullptr; }));
        const std::size_t before = entriesOfKind("test.submit");
        ASSERT_TRUE(driver.click(QStringLiteral("startTest")));
        const auto test = [&] { return qobject_cast<TestScreen *>(root.top()); };
        ASSERT_TRUE(driver.settle([&] { return test() != nullptr; }));
        for (std::size_t i = 0; i < test()->drawn().size(); ++i) {
            const DrawnQuestion &drawn = test()->drawn()[i];
            // order lists the options' own indices as they are shown, so the place of the right
            // index is its place on the screen. With correct = 0 and an order of 1, 0 the place is
            // 1, and for the first question the control is q0-o1.
            const auto right = std::find(drawn.order.begin(), drawn.order.end(), drawn.question.correct) - drawn.order.begin();
            ASSERT_TRUE(driver.click(QStringLiteral("q%1-o%2").arg(i).arg(right)));
        }
        ASSERT_TRUE(driver.click(QStringLiteral("submitTest")));
        ASSERT_TRUE(driver.settle([&] { return driver.find(QStringLiteral("testResult")) != nullptr; }));
        ASSERT_TRUE(test()->result() && test()->result()->passed);
        // No wait here: once the result is shown, the entry must already be in the log.
        ASSERT_EQ(entriesOfKind("test.submit"), before + 1);
        ASSERT_TRUE(driver.click(QStringLiteral("testBack")));
        ASSERT_TRUE(driver.settle([&] { return taskScreen() != nullptr; }));
        // The task and the book both lie above home, so the stack is popped down to its first
        // page.
        root.stack().popUntilFirst();
        ASSERT_TRUE(driver.settle([&] { return onHome(); }));
    }

    ChapterScreen *chapterScreen() { return qobject_cast<ChapterScreen *>(root.top()); }

    void openChapter(const char *key)
    {
        const QString tile = QStringLiteral("chapter-") + QLatin1String(key);
        // The tile is looked for while the book is on top, so a chapter can be opened only after
        // backToTheBook() has left the one before.
        ASSERT_TRUE(driver.settle([&] { return bookScreen() && driver.find(tile); }));
        ASSERT_TRUE(driver.click(tile));
        ASSERT_TRUE(driver.settle([&] { return chapterScreen() != nullptr; }));
    }

    void backToTheBook()
    {
        root.stack().pop();
        ASSERT_TRUE(driver.settle([&] { return bookScreen() != nullptr; }));
    }

    // A form page pushed over the chapter, saved and closed, leaving one entry of `kind`.
    void saveForm(const QString &saveKey, const std::string &kind)
    {
        const std::size_t before = entriesOfKind(kind);
        ASSERT_TRUE(driver.click(saveKey));
        // chapterScreen() gives a page again once the form above it has closed, so the wait covers
        // both the page and the entry. If it runs out, the texts on screen are printed to show
        // where it stopped.
        ASSERT_TRUE(driver.settle([&] { return chapterScreen() && entriesOfKind(kind) == before + 1; }))
            << kind << ": " << visibleTexts().join(u'|').toStdString();
    }

    // Home → book → the chapters: the surname in the personal details, the engine's power in
    // the voyage's sea service, the month confirmed by the officer, a publication row, and a
    // COLREG rule signed by the officer.
    void fillTheChapters()
    {
        ASSERT_TRUE(driver.click(driver.buttonNamed(QStringLiteral("Praktikapäevik"))));
        ASSERT_TRUE(driver.settle([&] { return bookScreen() && bookScreen()->snapshot(); }));
        const QString key = QString::fromStdString(voyage);

        openChapter("personal");
        ASSERT_TRUE(driver.settle([&] { return driver.find(QStringLiteral("personal-edit")) != nullptr; }));
        ASSERT_TRUE(driver.click(QStringLiteral("personal-edit")));
        ASSERT_TRUE(driver.settle([&] { return driver.find(QStringLiteral("field-surname")) != nullptr; }));
        ASSERT_TRUE(driver.type(QStringLiteral("field-surname"), QStringLiteral("Maasikas")));
        saveForm(QStringLiteral("save"), "personal.save");
        if (HasFatalFailure())
            return;
        EXPECT_EQ(log().all().back().json->at("payload").at("fields").at("surname"), "Maasikas");
        backToTheBook();

        openChapter("service");
        ASSERT_TRUE(driver.settle([&] { return driver.find(QStringLiteral("service-edit-") + key) != nullptr; }));
        ASSERT_TRUE(driver.click(QStringLiteral("service-edit-") + key));
        ASSERT_TRUE(driver.settle([&] { return driver.find(QStringLiteral("service-power")) != nullptr; }));
        ASSERT_TRUE(driver.type(QStringLiteral("service-power"), QStringLiteral("7200")));
        saveForm(QStringLiteral("service-save"), "service.save");
        if (HasFatalFailure())
            return;
        const Json service = *log().all().back().json;
        // The voyage stands beside the payload, not in it, and must be the one confirmed at the
        // start.
        EXPECT_EQ(service.at("voyage"), voyage);
        // The power is kept as the text that was typed, not as a number.
        EXPECT_EQ(service.at("payload").at("fields").at("power"), "7200");
        backToTheBook();

        openChapter("confirmations");
        ASSERT_TRUE(driver.click(QStringLiteral("monthlySign")));
        // The officer registered in proposeAndConfirmVoyage() signs here, so that step must have
        // run before this one.
        signAs(officer);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(driver.settle([&] { return entriesOfKind("monthly.confirm") == 1; }));
        EXPECT_EQ(log().all().back().json->at("voyage"), voyage);
        backToTheBook();

        openChapter("publications");
        ASSERT_TRUE(driver.click(QStringLiteral("rowAdd")));
        ASSERT_TRUE(driver.settle([&] { return driver.find(QStringLiteral("field-title")) != nullptr; }));
        // The day is typed in ISO form and comes from the application's clock, not from that of
        // the machine.
        ASSERT_TRUE(driver.type(QStringLiteral("field-day"), root.app.timeline.now().date().toString(Qt::ISODate)));
        ASSERT_TRUE(driver.type(QStringLiteral("field-title"), QStringLiteral("Tuletornide nimistu")));
        saveForm(QStringLiteral("save"), "bookrow.save");
        if (HasFatalFailure())
            return;
        const Json row = *log().all().back().json;
        EXPECT_EQ(row.at("voyage"), voyage);
        EXPECT_EQ(row.at("payload").at("fields").at("title"), "Tuletornide nimistu");
        backToTheBook();

        openChapter("colreg");
        // The chapter has two rules, r1 and r2. One is ticked, so the signed items must hold r1
        // alone.
        ASSERT_TRUE(driver.click(QStringLiteral("colreg-r1")));
        ASSERT_TRUE(driver.click(QStringLiteral("colregSign")));
        signAs(officer);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(driver.settle([&] { return entriesOfKind("bookrow.colreg") == 1; }));
        EXPECT_EQ(log().all().back().json->at("payload").at("items"), Json::array({ "r1" }));
        root.stack().popUntilFirst();
        ASSERT_TRUE(driver.settle([&] { return onHome(); }));
    }

    // The server holds every evidence file, byte for byte what the device stored of it.
    void expectServerHoldsTheEvidence()
    {
        // The server can know an item before its file has arrived, so the wait asks for the record
        // and the file of each id.
        ASSERT_TRUE(driver.settle([&] {
            return std::all_of(evidence.begin(), evidence.end(), [&](const std::string &uuid) {
                const std::optional<test::FakeEvidence> held = root.app.fake.evidence(uuid);
                return held && held->file;
            });
        }));
        for (const std::string &uuid : evidence) {
            SCOPED_TRACE(uuid);
            const std::optional<QByteArray> stored = QCoro::waitFor(state().services().evidence->read(uuid));
            ASSERT_TRUE(stored);
            // The wait above has seen each id together with its file, so both optionals hold a
            // value here.
            const test::FakeEvidence held = *root.app.fake.evidence(uuid);
            EXPECT_EQ(*held.file, stored->toStdString());
            // The recorded size is compared with the real length of the file, so a wrong size
            // fails even when the contents agree.
            EXPECT_EQ(std::int64_t(held.file->size()), held.bytes);
        }
        EXPECT_EQ(*root.app.fake.evidence(evidence[1])->file, pickedVideo.toStdString());
    }

    static QDialog *datePicker()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            // A hidden picker is passed over: a dialog that has closed but is not yet deleted may
            // still carry this name.
            if (widget->isVisible() && widget->objectName() == QStringLiteral("datePicker"))
                return qobject_cast<QDialog *>(widget);
        }
        return nullptr;
    }

    QString textOf(const QString &key)
    {
        auto *label = driver.find<QLabel>(key);
        // A missing label reads as empty text, so a wait can poll this before the label exists.
        return label ? label->text() : QString();
    }

    // The test of task 1.1 as the task screen opens it, every answer right.
    void passTest(std::uint64_t seed)
    {
        // The page is opened directly and not through the book, so this needs neither a voyage nor
        // an officer and works right after firstStart(). Call it from home, since the last wait
        // expects home again.
        std::optional<TestSet> set = TestSet::parse(&_testSet);
        ASSERT_TRUE(set);
        const std::size_t before = log().all().size();
        // The random engine lives inside the mutable lambda, and a given seed gives the same draw
        // on each run. The task is kept to the end, because the last wait asks it whether the page
        // has finished.
        QCoro::Task<void> routed = TestScreen::route(
            root.stack(), state(), test::deckBook,
            TestRandom([engine = std::mt19937_64(seed)]() mutable { return engine(); }), std::move(*set), "1.1");
        // Read without a wait: route() must have put the page on the stack by the time it returns.
        auto *page = qobject_cast<TestScreen *>(root.top());
        ASSERT_NE(page, nullptr);
        for (std::size_t i = 0; i < page->drawn().size(); ++i) {
            const DrawnQuestion &drawn = page->drawn()[i];
            const auto right = std::find(drawn.order.begin(), drawn.order.end(), drawn.question.correct) - drawn.order.begin();
            ASSERT_TRUE(driver.click(QStringLiteral("q%1-o%2").arg(i).arg(right)));
        }
        ASSERT_TRUE(driver.click(QStringLiteral("submitTest")));
        ASSERT_TRUE(driver.settle([&] { return driver.find(QStringLiteral("testResult")) != nullptr; }));
        // page belongs to the stack, so it is used up to the click on testBack and not after it.
        ASSERT_TRUE(page->result() && page->result()->passed);
        ASSERT_EQ(log().all().size(), before + 1);
        ASSERT_TRUE(driver.click(QStringLiteral("testBack")));
        ASSERT_TRUE(driver.settle([&] { return routed.isReady() && onHome(); }));
    }

    // "Sync now" on home, until the round has ended with nothing left to send.
    void syncNow()
    {
        // A click on a disabled button does nothing and the next wait would run out, so the button
        // must be there and enabled first.
        ASSERT_TRUE(driver.settle([&] { return driver.find<QPushButton>(QStringLiteral("syncNow"))
                                             && driver.find<QPushButton>(QStringLiteral("syncNow"))->isEnabled(); }));
        // unsent may be 0 before the click, which alone would end the wait at once. One more
        // upload than counted here shows that a round has really run, and the enabled button that
        // it is over.
        const std::size_t uploads = root.app.fake.requestsTo("POST", "/entries").size();
        ASSERT_TRUE(driver.click(QStringLiteral("syncNow")));
        ASSERT_TRUE(driver.settle([&] {
            return root.app.fake.requestsTo("POST", "/entries").size() > uploads && state().counts().unsent == 0
                && driver.find<QPushButton>(QStringLiteral("syncNow"))->isEnabled();
        }));
    }

    // "Sync now" again and again, as a cadet would after a failed round, until nothing is left
    // to send.
    void syncUntilSent()
    {
        // Five rounds at the most. The first runs whatever the counter says, the others while
        // something is unsent: if the first round fails and the second succeeds, the loop ends
        // after 2.
        for (int round = 0; round < 5 && (round == 0 || state().counts().unsent > 0); ++round) {
            ASSERT_TRUE(driver.settle([&] { return driver.find<QPushButton>(QStringLiteral("syncNow"))
                                                 && driver.find<QPushButton>(QStringLiteral("syncNow"))->isEnabled(); }));
            // Here a request of any kind counts and the counter is not asked, because a round that
            // fails must end the wait too.
            const std::size_t asked = root.app.fake.requests().size();
            ASSERT_TRUE(driver.click(QStringLiteral("syncNow")));
            ASSERT_TRUE(driver.settle([&] {
                return root.app.fake.requests().size() > asked && driver.find<QPushButton>(QStringLiteral("syncNow"))->isEnabled();
            }));
        }
        // The loop can also end by its limit, so this line is what proves that everything went
        // out.
        ASSERT_EQ(state().counts().unsent, 0);
    }

    // The server holds every entry of the log exactly once, in order, each byte for byte as it
    // was hashed here.
    void expectServerHoldsTheLog()
    {
        const std::vector<StoredEntry> entries = log().all();
        const test::FakeChain chain = root.app.fake.chain(device());
        // Compared before the loop: an entry stored twice would make the chain longer, and equal
        // sizes keep the index within both lists.
        ASSERT_EQ(chain.entries.size(), entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(entries[i].kind);
            // seq starts at 1 and has no gaps, so the entry at index 0 has seq 1.
            EXPECT_EQ(entries[i].seq, std::int64_t(i + 1));
            EXPECT_EQ(canonical(chain.entries[i]), canonical(*entries[i].json));
            EXPECT_EQ(chain.entries[i].at("hash"), entries[i].hash);
        }
    }

    QStringList visibleTexts()
    {
        // Labels of the top page alone: the text of a button, or of a page further down the stack,
        // is not in the list.
        QStringList texts;
        for (QLabel *label : root.top()->findChildren<QLabel *>()) {
            if (label->isVisible())
                texts << label->text();
        }
        return texts;
    }

    // The lifecycle lock after five hidden minutes, and the PIN on the lock screen.
    void lockAndUnlock()
    {
        // The clock is moved between the two calls, by exactly the limit, so a time equal to
        // lockAfterMilliseconds must already lock.
        state().didChangeAppLifecycleState(Lifecycle::hidden);
        root.app.monotonic += AppState::lockAfterMilliseconds;
        state().didChangeAppLifecycleState(Lifecycle::resumed);
        // Checked without a wait: the lock page must stand as soon as the resumed call returns.
        ASSERT_EQ(root.window->firstPageName(), QStringLiteral("locked"));
        root.enterPin(root.top(), kPin);
        ASSERT_TRUE(driver.settle([&] { return onHome() && !state().busy(); }));
    }

    // The process ends and starts again over the same files and key.
    void restart()
    {
        // The order matters: the shutdown runs to its end first, while the window and the root
        // still exist, then the window goes, and the application root last.
        QCoro::waitFor(root.root->shutdown());
        root.window.reset();
        root.root.reset();
        // Objects given to deleteLater() wait for the event loop. This deletes them now, before
        // the new window is built over the same files.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        root.start();
        // The PIN was stored before the restart, so this start must end on the lock page and not
        // on the language or the sign-in.
        ASSERT_EQ(root.window->firstPageName(), QStringLiteral("locked"));
        root.enterPin(root.top(), kPin);
        ASSERT_TRUE(driver.settle([&] { return onHome() && !state().busy(); }));
    }

    // Settings → "Move to a new phone" → "Continue": the device is released and wiped.
    void moveToNewDevice()
    {
        ASSERT_TRUE(driver.click(driver.buttonNamed(QStringLiteral("Seaded"))));
        ASSERT_TRUE(driver.settle([&] { return qobject_cast<SettingsScreen *>(root.top()) != nullptr; }));
        ASSERT_TRUE(driver.click(QStringLiteral("moveStart")));
        // The dialog is waited for because the driver searches an open dialog first; without one
        // it would look for the button on the page.
        ASSERT_TRUE(driver.settle([&] { return driver.openDialog() != nullptr; }));
        ASSERT_TRUE(driver.click(QStringLiteral("moveContinue")));
        ASSERT_TRUE(driver.settle([&] { return root.window->firstPageName() == QStringLiteral("moved"); }));
        EXPECT_NE(qobject_cast<MovedScreen *>(root.top()), nullptr);
        EXPECT_EQ(root.stack().depth(), 1);
        EXPECT_EQ(root.app.fake.requestsTo("POST", "/device/release").size(), 1u);
        // Nothing waits from here on: by the time the moved page shows, the log, the token and the
        // evidence files must be gone.
        EXPECT_TRUE(log().all().empty());
        EXPECT_FALSE(db().getMeta(meta::token));
        // A folder that does not exist lists no files either, so the check holds whether the
        // folder was emptied or removed.
        EXPECT_EQ(QDir(root.app.supportDir() + QStringLiteral("/evidence")).entryList(QDir::Files).size(), 0);
    }

    test::RootFixture root;
    // The driver keeps a reference to root, so root is declared before it: members are built in
    // this order and destroyed in reverse.
    test::WindowDriver driver { root };
    // The voyage proposed on the device and the key of the officer who registered for it.
    std::string voyage;
    QString officer;
    // The evidence added on the task, photo first, and the video's bytes as picked.
    std::vector<std::string> evidence;
    QByteArray pickedVideo;
    // The one source for both ways into a test: the constructor puts it into the server's content
    // for task 1.3, and passTest() parses it for task 1.1.
    const Json _testSet = testSet();
};

// The blocks share one window and one log, so their order is fixed: the voyage and its officer
// come before the signatures, the evidence before the sync, and the move last because it wipes the
// log. Each block has its own SCOPED_TRACE, so a failure inside a helper names the step it belongs
// to.
TEST_F(Walkthrough, ACadetsFirstVoyageFromFirstStartToTheSchoolsServer)
{
    {
        SCOPED_TRACE("first start");
        firstStart();
        if (HasFatalFailure())
            return;
    }
    {
        SCOPED_TRACE("a voyage proposed and confirmed by an officer registered on the device");
        proposeAndConfirmVoyage();
        if (HasFatalFailure())
            return;
    }
    {
        SCOPED_TRACE("the book: familiarisation, two tasks, the muster stations");
        signInTheBook();
        if (HasFatalFailure())
            return;
    }
    {
        SCOPED_TRACE("a task: a photo and a video, and its test");
        evidenceAndTestOnATask();
        if (HasFatalFailure())
            return;
    }
    {
        SCOPED_TRACE("the chapters: personal details, sea service, a month, a row, a COLREG rule");
        fillTheChapters();
        if (HasFatalFailure())
            return;
    }
    std::vector<StoredEntry> made;
    {
        SCOPED_TRACE("entries through the screens");
        passTest(1);
        if (HasFatalFailure())
            return;
        made = log().all();
    }
    {
        SCOPED_TRACE("sync");
        syncNow();
        if (HasFatalFailure())
            return;
        expectServerHoldsTheLog();
        expectServerHoldsTheEvidence();
        if (HasFatalFailure())
            return;
    }
    // The id of the entry that the server marks for a check. It is declared outside the block
    // because the restart block compares it with the last entry of the log.
    std::string refused;
    {
        SCOPED_TRACE("a check on the server, shown in Estonian");
        // Set after the first sync, so the tests sent there are not touched and the next one gets
        // the result "check". For other kinds the rule gives no verdict.
        root.app.fake.setVerdictRule([](const Json &entry) -> std::optional<test::FakeVerdict> {
            if (entry.value("kind", "") != "test.submit")
                return std::nullopt;
            return test::FakeVerdict { .result = "check", .reasons = Json::array({ { { "code", "check" } } }) };
        });
        // Two sources are set here: the rule above gives the entry its result, and this package
        // carries the note "Palun korda" that the page shows after "Kooli märkus:".
        Json package = walkthroughPackage();
        package["checks"] = Json::array({ { { "kind", "test.submit" },
                                            { "state", "open" },
                                            { "reasons", Json::array({ { { "code", "check" } } }) },
                                            { "note", "Palun korda" } } });
        root.app.fake.setPackage(package);
        passTest(2);
        if (HasFatalFailure())
            return;
        refused = log().all().back().uuid;
        syncNow();
        if (HasFatalFailure())
            return;
        expectServerHoldsTheLog();
        // The count may change after the button is enabled again, so it gets a wait of its own.
        ASSERT_TRUE(driver.settle([&] { return state().counts().checks == 1; }));
        EXPECT_EQ(log().all().back().result, "check");
        ASSERT_TRUE(driver.click(driver.buttonNamed(QStringLiteral("Kontrollimiseks märgitud"))));
        // The page speaks the window's language once it stands in it.
        ASSERT_TRUE(driver.settle([&] {
            return driver.find(QStringLiteral("check-0"))
                && visibleTexts().contains(QStringLiteral("Kontrollimiseks märgitud"));
        }));
        const QStringList texts = visibleTexts();
        EXPECT_TRUE(texts.contains(QStringLiteral("Kool kontrollib seda kirjet."))) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Kooli märkus: Palun korda"))) << texts.join(u'|').toStdString();
        root.stack().pop();
        ASSERT_TRUE(driver.settle([&] { return onHome(); }));
    }
    {
        SCOPED_TRACE("lifecycle lock and restart");
        lockAndUnlock();
        if (HasFatalFailure())
            return;
        const std::vector<StoredEntry> before = log().all();
        restart();
        if (HasFatalFailure())
            return;
        const std::vector<StoredEntry> after = log().all();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].hash, before[i].hash);
            EXPECT_EQ(canonical(*after[i].json), canonical(*before[i].json));
            // acked and result are the server's answers. Comparing them shows that these too were
            // saved on the device, not just the entries.
            EXPECT_EQ(after[i].acked, before[i].acked);
            EXPECT_EQ(after[i].result, before[i].result);
        }
        EXPECT_EQ(log().all().back().uuid, refused);
        EXPECT_EQ(state().counts().checks, 1);
        EXPECT_EQ(state().locale(), "et");
    }
    {
        SCOPED_TRACE("move to a new device");
        moveToNewDevice();
    }
}

TEST_F(Walkthrough, AConnectionDroppedDuringTheSyncLosesNothing)
{
    // passTest() needs no voyage or officer, so two entries can be made straight after the first
    // start.
    firstStart();
    ASSERT_FALSE(HasFatalFailure());
    passTest(1);
    passTest(2);
    ASSERT_FALSE(HasFatalFailure());
    // The upload's connection closes after the headers: the answer never arrives.
    root.app.fake.script("POST", "/entries", FakeAnswer { .drop = true });
    syncUntilSent();
    ASSERT_FALSE(HasFatalFailure());
    // At least two uploads: the one that was dropped and one that got its answer.
    EXPECT_GE(root.app.fake.requestsTo("POST", "/entries").size(), 2u);
    // This also looks for doubles: entries that were sent twice must still stand once on the
    // server.
    expectServerHoldsTheLog();
}

TEST_F(Walkthrough, AFullDiskAtOneSaveSpendsTheReserveAndLosesNothing)
{
    // Made before firstStart(), so the database and its reserve file are created on the small
    // disk. Where it cannot be mounted the test is skipped, not failed.
    test::SmallDisk disk(root.app.supportDir(), 64);
    if (!disk.mounted())
        GTEST_SKIP() << disk.problem();
    firstStart();
    ASSERT_FALSE(HasFatalFailure());
    passTest(1);
    ASSERT_FALSE(HasFatalFailure());
    // The reserve can give room back only if it was written before the disk is full, so its file
    // must exist before fill().
    ASSERT_TRUE(driver.settle([&] { return QFile::exists(db().reserve().file()); }));

    // With the disk full, passTest() must still find one more entry in the log. The reserve has to
    // be spent for it, and the state has to report the full storage.
    disk.fill();
    passTest(2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(db().reserve().spent());
    EXPECT_TRUE(state().storageFull());
    // Emptied before the sync, because the server's answers are saved on the same disk.
    disk.empty();

    syncUntilSent();
    ASSERT_FALSE(HasFatalFailure());
    expectServerHoldsTheLog();
    // Two tests taken, two entries: the save on the full disk left out nothing and wrote nothing
    // twice.
    EXPECT_EQ(log().all().size(), 2u);
}

} // namespace
} // namespace kelvora
