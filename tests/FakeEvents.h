// A scripted stand-in for the main window: records every operation the conversion performs,
// in order, and answers the damaged-file question as the test says.
#pragma once

#include "ConversionWindow.h"

#include <string>
#include <vector>

namespace quillmere::testing {

class FakeWindow : public ConversionWindow {
public:
    bool fixedWidth = true;
    int answerToQuestion = answer::kYes;
    std::vector<std::string> calls;

    int messageBox(std::string_view prompt, int style, std::string_view title) override {
        calls.push_back("box " + std::to_string(style) + " " + std::string(title) + " | " +
                        std::string(prompt));
        return style == style::kYesNoCritical ? answerToQuestion : answer::kOk;
    }
    void setStatusCaption(std::string_view caption) override {
        calls.push_back("caption " + std::string(caption));
    }
    void repaintStatus() override { calls.push_back("repaint"); }
    void setMousePointer(int pointer) override {
        calls.push_back("pointer " + std::to_string(pointer));
    }
    bool fixedWidthSelected() override { return fixedWidth; }
};

} // namespace quillmere::testing
