#pragma once

// The test of one task taken on the device, without a network: at most ten questions of the
// task's set drawn once in a random order with their options shuffled, one answer per
// question, the attempt marked at once and saved as a "test.submit" entry with its mark, then
// the result question by question. The page is named "test": a lock keeps it open beneath the
// lock screen, so a test in progress survives locking.

#include "signing/test_mark.h"
#include "signing/tests_on_device.h"
#include "ui/page_stack.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kelvora {

class AppState;
class BusyButton;
class ErrorText;
class PlainLabel;
class RadioTile;
class SaveAction;

// Random bits for the drawing, as a uniform random bit generator: the system's cryptographic
// generator on the device, a seeded engine in tests.
class TestRandom
{
public:
    using result_type = std::uint64_t;

    explicit TestRandom(std::function<result_type()> next);
    // The operating system's cryptographically secure source.
    static TestRandom secure();

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return ~result_type(0); }
    result_type operator()() { return _next(); }

private:
    std::function<result_type()> _next;
};

class TestScreen : public QWidget, public PageFocus, public BackHandler
{
    Q_OBJECT

public:
    // Draws at once; throws what the random source throws when it fails.
    TestScreen(AppState &state, std::string book, std::string taskNo, TestSet set, TestRandom random,
               QWidget *parent = nullptr);

    // Pushes the test as the page named "test" and ends when the page closes.
    static QCoro::Task<void> route(PageStack &stack, AppState &state, std::string book, TestRandom random,
                                   TestSet set, std::string taskNo);

    const std::vector<DrawnQuestion> &drawn() const { return _drawn; }
    const ChosenAnswers &chosen() const { return _chosen; }
    const std::optional<TestMark> &result() const { return _result; }
    bool isBusy() const;

    QWidget *firstFocus() const override;
    // The back of the window, the keyboard and the mouse: the same as the back button.
    void backRequested() override;

    void submitTest();
    void leave();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _buildForm();
    void _choose(std::size_t question, int position);
    void _setAnswering(bool on);
    void _showResult(const TestMark &mark);
    void refresh();
    QCoro::Task<void> _submit();
    QCoro::Task<void> _leave();

    AppState &_state;
    const std::string _book;
    const std::string _taskNo;
    const TestSet _set;
    const std::vector<DrawnQuestion> _drawn;
    ChosenAnswers _chosen;
    std::optional<TestMark> _result;
    bool _asking = false;

    QToolButton *_back;
    PlainLabel *_title;
    QScrollArea *_scroll;
    QWidget *_form;
    PlainLabel *_formLine;
    std::vector<PlainLabel *> _questions;
    std::vector<std::vector<RadioTile *>> _tiles;
    std::vector<QButtonGroup *> _groups;
    PlainLabel *_unanswered;
    ErrorText *_error;
    BusyButton *_submitButton;
    SaveAction *_saving;
    QWidget *_resultPanel = nullptr;
};

} // namespace kelvora
