#pragma once

// The evidence of the tasks an officer is asked to sign: one tile per task with evidence,
// which opens the viewer over that task's items.

#include "evidence/task_evidence.h"
#include "ui/evidence/evidence_viewing.h"

#include <QAbstractButton>

#include <string>
#include <vector>

namespace kelvora {

class EvidenceSummaryTile : public QAbstractButton
{
    Q_OBJECT

public:
    EvidenceSummaryTile(EvidenceViewing viewing, std::string taskKey, std::vector<EvidenceItem> items,
                        QWidget *parent = nullptr);

    const std::vector<EvidenceItem> &items() const { return _items; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void _retext();

    EvidenceViewing _viewing;
    std::string _taskKey;
    std::vector<EvidenceItem> _items;
};

// For each task key in order, a tile "evidenceSummary-<task key>" when the task has evidence.
// Throws json::DocumentError as TaskEvidence::of does for a malformed package.
std::vector<EvidenceSummaryTile *> evidenceSummaryTiles(const EvidenceViewing &viewing, const std::string &book,
                                                        const EvidenceRows &rows,
                                                        const std::vector<StoredEntry> &entries,
                                                        const PackageView &package,
                                                        const std::vector<std::string> &taskKeys,
                                                        bool videosOnMobileData);

} // namespace kelvora
