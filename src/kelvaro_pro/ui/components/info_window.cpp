/*
 * Builds a small window in two stages. The constructor makes the frame and the heading, then a
 * subclass may add its own widgets through content_layout(), and add_body() appends the text box,
 * an empty area below it and the button row. Those parts stack in call order in one vertical
 * layout, so the order of the calls is the order on screen.
 */
#include "kelvaro_pro/ui/components/info_window.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "kelvaro_pro/config/i18n.h"
#include "kelvaro_pro/ui/components/caption_button.h"
#include "kelvaro_pro/ui/components/owner_placement.h"

namespace kelvaro_pro::ui {

InfoWindow::InfoWindow(QWidget* parent, const QString& window_title, QSize size, const QString& heading,
                       int heading_pixel_size, int space_below_heading)
    : QDialog(parent) {
  // Closing deletes the object, so the window has to be created with new, and a pointer to it is
  // no longer valid after it closes.
  setAttribute(Qt::WA_DeleteOnClose, true);
  setModal(false);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowTitle(window_title);
  setFixedSize(size);

  _layout = new QVBoxLayout(this);
  // No side margins here: the body and the area below it bring their own 20 pixels.
  _layout->setContentsMargins(0, 15, 0, 15);
  _layout->setSpacing(0);

  lbl_heading = new QLabel(heading, this);
  QFont heading_font = lbl_heading->font();
  heading_font.setPixelSize(heading_pixel_size);
  heading_font.setBold(true);
  lbl_heading->setFont(heading_font);
  lbl_heading->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  _layout->addWidget(lbl_heading);
  _layout->addSpacing(space_below_heading);
}

void InfoWindow::add_body(const QString& body) {
  txt_body = new QPlainTextEdit(this);
  QFont body_font = txt_body->font();
  body_font.setPixelSize(11);
  txt_body->setFont(body_font);
  txt_body->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  txt_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // With the horizontal scroll bar off, a word longer than the line, such as a path, has to break
  // anywhere or its end would be out of reach.
  txt_body->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  txt_body->setPlainText(body);
  txt_body->setReadOnly(true);
  // Comes after setReadOnly(), which sets the interaction flags itself and would drop selection by
  // keyboard.
  txt_body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

  auto* body_row = new QVBoxLayout();
  body_row->setContentsMargins(20, 10, 20, 10);
  body_row->addWidget(txt_body);
  // Stretch 1 gives the body the height that the other rows leave over.
  _layout->addLayout(body_row, 1);

  _below_body = new QVBoxLayout();
  _below_body->setContentsMargins(20, 0, 20, 0);
  _layout->addLayout(_below_body);

  btn_close = new CaptionButton(QString::fromStdString(kelvaro_pro::config::i18n.get("close")), 100, this);
  // Buttons in a QDialog are auto-default, so without this Enter could close the window.
  btn_close->setAutoDefault(false);
  _buttons = new QHBoxLayout();
  _buttons->setSpacing(10);
  _buttons->addStretch(1);
  _buttons->addWidget(btn_close);
  _buttons->addStretch(1);
  _layout->addLayout(_buttons);
  connect(btn_close, &QPushButton::clicked, this, &QDialog::close);
}

void InfoWindow::showEvent(QShowEvent* event) {
  // Only the first show places the window; a later one keeps the position the user gave it.
  if (!_placed) centre_on_owner(this);
  _placed = true;
  QDialog::showEvent(event);
}

void InfoWindow::add_button_before_close(QPushButton* button) {
  // The row starts as stretch, Close, stretch, with Close at index 1. The first added button takes
  // index 1 and moves Close to 2, so a second one lands between the first and Close.
  _buttons->insertWidget(_buttons->indexOf(btn_close), button);
}

}  // namespace kelvaro_pro::ui
