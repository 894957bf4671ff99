#pragma once

// The only view when the key of the database is gone: what happened and what not to do. It has
// no actions and no application state.

#include <QWidget>

namespace kelvora {

class PlainLabel;

class KeyLostScreen : public QWidget
{
    Q_OBJECT

public:
    explicit KeyLostScreen(QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    PlainLabel *_title;
    PlainLabel *_text;
};

} // namespace kelvora
