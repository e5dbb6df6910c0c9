#pragma once

#include "Seams.h"

// Seams for rendering windows only: nobody answers prompts here.
struct NoPrompt : Tolvane::FilePrompt
{
    bool choose(const Tolvane::PromptSetup&, Tolvane::FileChoice&) override { return false; }
};

struct NoMessages : Tolvane::MessageBox
{
    void show(const QString&) override { }
};
