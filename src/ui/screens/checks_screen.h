#pragma once

// "Marked for checking": what the school's server put aside for checking in the record book,
// one card per check of the package, its reasons in words and the school's note. It only reads.

#include "documents/package_view.h"
#include "ui/reason_texts.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QTimer;
class QVBoxLayout;

namespace kelvora {

class AppState;
class KeyedList;
class PlainLabel;
class SectionTitle;

// What one card shows. Everything in it comes from the server and is plain text.
struct CheckCardText
{
    // "<kind> · <state>".
    QString title;
    // One line per reason that has a code, in order.
    QStringList reasons;
    // "School's note: <note>", when the note is a non-empty text.
    std::optional<QString> note;

    bool operator==(const CheckCardText &) const = default;
};

// The cards of the package's checks, in its order. A "reasons" that is not a list gives no
// lines, a reason without a code is left out, "params" that are not a map fill nothing; a code
// the texts do not know shows as written.
std::vector<CheckCardText> checkCards(const PackageView &package, const ReasonTexts &texts,
                                      const QString &languageCode);

class ChecksScreen : public QWidget
{
    Q_OBJECT

public:
    // The reason texts come from the application's own bundle unless a folder is given.
    explicit ChecksScreen(AppState &state, QString bundleRoot = {}, QWidget *parent = nullptr);

    void refresh();

protected:
    // The language is the window's: it is known once the screen sits in it, and may change.
    void changeEvent(QEvent *event) override;

private:
    void _scheduleRefresh();
    QCoro::Task<void> _loadTexts();

    AppState &_state;
    QString _bundleRoot;
    // Started the first time a check is shown, then kept for the page's life; a table that
    // cannot be read leaves the codes as they are.
    bool _loadStarted = false;
    std::optional<ReasonTexts> _texts;
    QTimer *_refreshTimer;
    SectionTitle *_title;
    PlainLabel *_none;
    KeyedList *_cards;
    QVBoxLayout *_column = nullptr;
    int _listStretch = 0;
};

} // namespace kelvora
