#pragma once

#include <QPixmap>
#include <QSize>

// The pictures of the main window's title bar and of the about box, drawn at run time.
namespace portlex {

enum class TitleButton { Minimise, Close, Option };

inline constexpr QSize kTitleButtonSize{20, 17};

// The title bar's backdrop, stretched to its size.
QPixmap TitleBackdropPicture(const QSize& size);
// The program's mark, square.
QPixmap ProductMarkPicture(int side);
// A title-bar button, normal or highlighted.
QPixmap TitleButtonPicture(TitleButton button, bool highlighted);

}  // namespace portlex
