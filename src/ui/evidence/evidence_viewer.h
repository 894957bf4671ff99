#pragma once

// The evidence viewer: a page over the evidence items of a task, one at a time, that moves
// sideways through them (the arrows below, the arrow keys, a horizontal swipe of the wheel).
// A photo fills the room and can be zoomed and panned; a video is handed to the desktop's player.

#include "evidence/task_evidence.h"
#include "ui/evidence/evidence_viewing.h"

#include <QWidget>

#include <vector>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace kelvora {

class EvidenceImage;

class EvidenceViewer : public QWidget
{
    Q_OBJECT

public:
    // Starts at the initial index, brought into the range of the items.
    EvidenceViewer(EvidenceViewing viewing, std::vector<EvidenceItem> items, int initialIndex,
                   QWidget *parent = nullptr);

    int count() const { return int(_items.size()); }
    int currentIndex() const;
    void setCurrentIndex(int index);
    void showNext() { setCurrentIndex(currentIndex() + 1); }
    void showPrevious() { setCurrentIndex(currentIndex() - 1); }
    QWidget *currentPage() const;

    // The application state notified: every photo still without its picture loads again.
    void refresh();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *_page(const EvidenceItem &item);
    QWidget *_videoPane(const EvidenceItem &item);
    EvidenceImage *_currentImage() const;
    void _updatePosition();

    EvidenceViewing _viewing;
    std::vector<EvidenceItem> _items;
    std::vector<EvidenceImage *> _images;
    QStackedWidget *_pager;
    QLabel *_position;
    QToolButton *_previous;
    QToolButton *_next;
};

// Pushes a viewer over the items on the context's page stack, starting at the index. Nothing
// happens without items or outside a page stack.
EvidenceViewer *openEvidenceViewer(QWidget *context, EvidenceViewing viewing, std::vector<EvidenceItem> items,
                                   int index);

} // namespace kelvora
