#pragma once

// The three chapters of record forms, "personal", "certificates" and "particulars", as
// sections of the chapter screen: one card per form, whose "Edit" opens the form's page.
// Personal details and certificates are the cadet's own and follow the shared lock; the
// particulars belong to this book and follow the book's lock.

#include "documents/package_view.h"

#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <string>

class QTimer;

namespace kelvora {

class AppState;
class KeyedList;
class PlainLabel;

class RecordChapters : public QWidget
{
    Q_OBJECT

public:
    enum class Chapter { personal, certificates, particulars };
    // Opens a form page and gives its answer: true after a saved entry, false when nothing
    // changed, none when the page was left.
    using OpenPage = std::function<QCoro::Task<std::optional<bool>>(QWidget *page)>;

    // The chapter shows only for a book with the record forms (hasRecordForms). Without an
    // open-page action the page is pushed on the stack the section sits in, one at a time.
    RecordChapters(AppState &state, std::string book, Chapter chapter, OpenPage openPage = {},
                   QWidget *parent = nullptr);

    static bool shows(const PackageView &package, const std::string &book);
    void refresh();

protected:
    void changeEvent(QEvent *event) override;

private:
    void _refresh(const PackageView &package);
    QCoro::Task<void> _open(QWidget *page);

    AppState &_state;
    std::string _book;
    Chapter _chapter;
    OpenPage _openPage;
    bool _opening = false;
    QTimer *_refreshTimer;
    PlainLabel *_lockNote;
    PlainLabel *_noShip;
    PlainLabel *_broken;
    KeyedList *_cards;
};

} // namespace kelvora
