#pragma once

// One item of the evidence block: the photo's thumbnail or a video icon, the caption, the day
// and state, and the bin that starts its removal when the item may be removed. Pressing the
// tile opens the viewer.

#include "evidence/task_evidence.h"

#include <QAbstractButton>

class QToolButton;

namespace kelvora {

class EvidenceImage;
class EvidenceStore;
class PlainLabel;

class EvidenceBlockTile : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int leadingSide = 56;

    // "evidence-<uuid>"; a photo gets its thumbnail from the store.
    EvidenceBlockTile(EvidenceStore &store, const EvidenceItem &item, QWidget *parent = nullptr);

    // The item as the block reads it now; `removing` while its removal runs.
    void setItem(const EvidenceItem &item, bool removing);
    const EvidenceItem &item() const { return _item; }
    // Null for a video.
    EvidenceImage *image() const { return _image; }
    QToolButton *removeButton() const { return _remove; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void removeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    EvidenceItem _item;
    EvidenceImage *_image = nullptr;
    PlainLabel *_title;
    PlainLabel *_subtitle;
    QToolButton *_remove;
};

} // namespace kelvora
