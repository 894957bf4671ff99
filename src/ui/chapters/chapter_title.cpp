/*
 * Keeps the whole title apart from the shown text, so that each resize cuts it afresh from the
 * full wording.
 */
#include "ui/chapters/chapter_title.h"

#include <QResizeEvent>

#include <algorithm>

namespace kelvora {

ElidedLine::ElidedLine(QWidget *parent)
    : PlainLabel(parent)
{
    setWordWrap(false);
    setMinimumWidth(1);
    // Ignored, with the minimum width of 1, lets a layout make the line narrower than its text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLine::setFullText(const QString &text)
{
    if (text == _text && !this->text().isEmpty())
        return;
    _text = text;
    setAccessibleName(text);
    elide();
}

void ElidedLine::resizeEvent(QResizeEvent *event)
{
    PlainLabel::resizeEvent(event);
    elide();
}

void ElidedLine::elide()
{
    setText(fontMetrics().elidedText(_text, Qt::ElideRight, std::max(1, contentsRect().width())));
}

} // namespace kelvora
