#pragma once

// One task of the record book: its title, the learning material downloaded with the content
// (the task type, the instructions with their pictures, videos and links, the ship's own note
// and material), the task's test with the attempts made on this device, the COLREG practice,
// the cadet's own done mark for a task without a test, and the task's evidence. It re-reads the
// log, the test marks and the evidence rows whenever the application state notifies.

#include "signing/test_mark.h"
#include "signing/tests_on_device.h"
#include "evidence/task_evidence.h"
#include "ui/log_watch.h"
#include "ui/page_stack.h"

#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <map>
#include <string>

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kelvora {

class AppState;
class BusyButton;
class EvidenceBlock;
class ErrorText;
class FilledButton;
class KeyedList;
class MaterialView;
class PassLine;
class PlainLabel;
class SaveAction;
class SectionTitle;
class Spinner;
class TaskIcon;
class TaskTypeChip;

class TaskScreen : public QWidget, public PageFocus
{
    Q_OBJECT

public:
    // The test page of the task, pushed under the name "test".
    using MakeTestPage = std::function<QWidget *(AppState &state, const std::string &book, const std::string &taskNo,
                                                 const TestSet &set)>;

    // The real test page over the system's cryptographic random source.
    static MakeTestPage realTestPage();

    TaskScreen(AppState &state, std::string book, std::string taskNo, MakeTestPage makeTestPage = realTestPage(),
               QWidget *parent = nullptr);

    const std::string &book() const { return _book; }
    const std::string &taskNo() const { return _taskNo; }
    const LogWatch &watch() const { return _watch; }
    QWidget *firstFocus() const override;

    // Reads the state, the log and the marks as last loaded and updates the widgets in place.
    void refresh();

protected:
    void changeEvent(QEvent *event) override;

private:
    static QCoro::Task<LogWatch::Apply> _loadMore(QPointer<TaskScreen> screen, AppState *state);
    void _scheduleRefresh();
    void _refreshContent();
    void _refreshSections();
    QCoro::Task<void> _start(TestSet set);
    QCoro::Task<void> _mark(bool done);

    AppState &_state;
    const std::string _book;
    const std::string _taskNo;
    MakeTestPage _makeTestPage;
    std::map<std::string, TestMark> _marks;
    EvidenceRows _rows;
    std::optional<TestSet> _set;
    bool _refreshScheduled = false;
    bool _testOpen = false;

    QToolButton *_back;
    PlainLabel *_appTitle;
    PlainLabel *_taskTitle;
    PlainLabel *_noContent;
    QWidget *_content;
    TaskTypeChip *_typeChip;
    QWidget *_practiceRow;
    PlainLabel *_practice;
    SectionTitle *_instructionsHeading;
    MaterialView *_shared;
    PlainLabel *_noInstructions;
    SectionTitle *_shipHeading;
    MaterialView *_ship;
    PlainLabel *_broken;
    QWidget *_test;
    SectionTitle *_testHeading;
    PlainLabel *_countsLine;
    PassLine *_pass;
    FilledButton *_startButton;
    PlainLabel *_colregLine;
    PassLine *_colregPass;
    PlainLabel *_colregText;
    PlainLabel *_colregNote;
    PlainLabel *_attemptsHeading;
    KeyedList *_attempts;
    QWidget *_done;
    SectionTitle *_doneHeading;
    PlainLabel *_doneText;
    QVBoxLayout *_badgeSlot;
    BusyButton *_markButton;
    QWidget *_unmarkRow;
    QPushButton *_unmarkButton;
    Spinner *_unmarkSpinner;
    ErrorText *_doneError;
    SaveAction *_saving;
    EvidenceBlock *_evidence;
    // Declared last: its first reload may reach the widgets above.
    LogWatch _watch;
};

// The task page as the book screen opens it.
QWidget *makeTaskScreen(AppState &state, const std::string &book, const std::string &taskNo);

} // namespace kelvora
