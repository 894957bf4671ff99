#pragma once

#include "ui/elements.h"

#include <QString>

namespace kelvora {

// A title on one line, cut with an ellipsis when too long; its name is the whole text.
class ElidedLine : public PlainLabel
{
    Q_OBJECT

public:
    explicit ElidedLine(QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return _text; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString _text;
};

} // namespace kelvora
