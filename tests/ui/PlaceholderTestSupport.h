#pragma once

namespace vantrel::test {
// Whether the Qt renderer answered a picture while no QGuiApplication existed (set by main).
extern bool renderedWithoutApplication;
}  // namespace vantrel::test
