#pragma once

// The "Evidence" section at the foot of the task screen: the task's photos and short videos,
// adding one (picked, prepared, captioned, sealed and stored with its "evidence.add" entry) and
// removing one (with its "evidence.remove" entry, or none when the record book never took it).
// A tile opens the viewer. The task screen hands in the log and the evidence rows whenever it
// reads them; the block reads the package from the application state and refreshes when it
// notifies. Without an evidence list for the book it shows nothing at all.

#include "evidence/task_evidence.h"
#include "ui/evidence/evidence_viewing.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <set>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace kelvora {

class AppState;
class EvidenceBlockTile;
class EvidenceViewer;
class KeyedList;
class PageStack;
class PlainLabel;
class SectionTitle;
class Spinner;

// What the evidence screens need of the services.
EvidenceViewing evidenceViewingOf(const AppState &state);

class EvidenceBlock : public QWidget
{
    Q_OBJECT

public:
    EvidenceBlock(AppState &state, std::string book, std::string taskKey, std::vector<StoredEntry> entries = {},
                  EvidenceRows rows = {}, QWidget *parent = nullptr);

    // The entry log and the rows of "evidence_files" as the task screen read them last.
    void setLog(std::vector<StoredEntry> entries, EvidenceRows rows);
    // Reads the state and updates the widgets in place; the images and the open viewer load
    // again what they still lack.
    void refresh();

    // A picked file is being prepared, captioned or stored.
    bool preparing() const { return _preparing; }
    const TaskEvidence &evidence() const { return _evidence; }
    EvidenceBlockTile *tile(const std::string &uuid) const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void _scheduleRefresh();
    void _retext();
    void _setPreparing(bool preparing);
    bool _shown(const QPointer<PageStack> &stack) const;
    void _showMessage(const QPointer<PageStack> &stack, const QString &text) const;
    void _open(const std::string &uuid);
    QCoro::Task<void> _add();
    QCoro::Task<bool> _noticeOk();
    QCoro::Task<void> _remove(EvidenceItem item);

    AppState &_state;
    std::string _book;
    std::string _taskKey;
    std::vector<StoredEntry> _entries;
    EvidenceRows _rows;
    TaskEvidence _evidence;
    bool _preparing = false;
    bool _adding = false;
    // Removals confirmed, running or written: a tile that lingers until the log is read again
    // (or a second dialog of the same item) never writes a second removal.
    std::set<std::string, std::less<>> _removing;
    bool _refreshScheduled = false;
    QPointer<EvidenceViewer> _viewer;

    QWidget *_column;
    PlainLabel *_broken;
    SectionTitle *_heading;
    PlainLabel *_optional;
    PlainLabel *_lockLine;
    KeyedList *_tiles;
    PlainLabel *_fullLine;
    QWidget *_preparingLine;
    Spinner *_spinner;
    PlainLabel *_preparingText;
    QPushButton *_addButton;
};

} // namespace kelvora
