#pragma once

// The hands of the walkthrough on the real main window: controls found by their control key
// on the newest open dialog, else on the top page, else anywhere in the window; clicks land
// where a user would click, after the control was scrolled into view.

#include "ui/screens/root_fixture.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvora::test {

class WindowDriver
{
public:
    explicit WindowDriver(RootFixture &root)
        : _root(root)
    { }

    QDialog *openDialog() const
    {
        QDialog *newest = nullptr;
        for (QDialog *dialog : _root.window->findChildren<QDialog *>()) {
            if (dialog->isVisible())
                newest = dialog;
        }
        return newest;
    }

    template<typename W = QWidget> W *find(const QString &key, const QString &text = {}) const
    {
        if (QDialog *dialog = openDialog())
            return visible<W>(dialog, key, text);
        if (W *found = visible<W>(_root.top(), key, text))
            return found;
        return visible<W>(_root.window.get(), key, text);
    }

    // A button found by its text, for the controls that carry no key (the home tiles).
    QAbstractButton *buttonNamed(const QString &accessibleName) const
    {
        for (QAbstractButton *button : _root.top()->findChildren<QAbstractButton *>()) {
            if (button->isVisible() && button->accessibleName().startsWith(accessibleName))
                return button;
        }
        return nullptr;
    }

    bool click(QWidget *control) const
    {
        if (!control) {
            ADD_FAILURE() << "no control to click";
            return false;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QWidget *parent = control->parentWidget(); parent; parent = parent->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(parent))
                area->ensureWidgetVisible(control, 0, 0);
        }
        QCoreApplication::processEvents();
        QTest::mouseClick(control, Qt::LeftButton);
        return true;
    }

    bool click(const QString &key) const
    {
        QWidget *control = find(key);
        if (!control)
            ADD_FAILURE() << "no control " << key.toStdString();
        return control && click(control);
    }

    bool type(QLineEdit *field, const QString &text) const
    {
        if (!field) {
            ADD_FAILURE() << "no field to type into";
            return false;
        }
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(field, text);
        return true;
    }

    bool type(const QString &key, const QString &text) const
    {
        auto *field = find<QLineEdit>(key);
        if (!field)
            ADD_FAILURE() << "no field " << key.toStdString();
        return field && type(field, text);
    }

    bool settle(const std::function<bool()> &done) const
    {
        const bool reached = settleUntil(done);
        if (!reached)
            ADD_FAILURE() << "the window did not settle";
        return reached;
    }

private:
    RootFixture &_root;
};

} // namespace kelvora::test
