#pragma once
// The project info dialog (5001), which also opens the title-block dialog (5010) of the
// drawing frame's lettering and frame mode.
#include "platform/ui/dialog.h"
#include "tool/model/model.h"

namespace zm::settings {

namespace project_ids {
inline constexpr int kName = 1000;
inline constexpr int kVersion = 1001;
inline constexpr int kChangeDate = 1002;
inline constexpr int kDescription = 1003;
inline constexpr int kOperator = 1004;
inline constexpr int kOperatingVersion = 1005;
inline constexpr int kFrameHeader = 1168;
// 5010: field i is control 1000 + i.
inline constexpr int kFirstTitleField = 1000;
inline constexpr int kFrameMode = 1226;
} // namespace project_ids

class ProjectDialogs {
public:
    ProjectDialogs(model::Model& m, platform::Dialogs& dialogs) : m_(m), dialogs_(dialogs) {}

    platform::DialogTemplate project_info_template() const;
    int project_info_dialog_proc(platform::DialogControls& c, platform::DialogEvent e, int id);
    platform::DialogTemplate title_block_template() const;
    int title_block_dialog_proc(platform::DialogControls& c, platform::DialogEvent e, int id);

    // 1 OK, 0 Cancel; the caller marks the engineering modified.
    int project_info();
    int title_block();

private:
    model::Model& m_;
    platform::Dialogs& dialogs_;
};

} // namespace zm::settings
