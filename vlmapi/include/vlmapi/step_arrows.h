#pragma once
// Two small arrow buttons beside a number box: each press (repeated while held) steps the number by
// one. The box holds the number; the arrows only report +1 or -1 through onStep.
#include <functional>

#include <QWidget>

#include "vlmapi/export.h"

namespace vlmapi {

class VLMAPI_API CStepArrows : public QWidget {
 public:
  explicit CStepArrows(QWidget* parent);
  std::function<void(int delta)> onStep;
};

}  // namespace vlmapi
