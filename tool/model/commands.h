#pragma once
// Command numbers of the engineering tool: menu items, accelerators, toolbar buttons and
// the program's own modules all send these to the main window. Each module registers the
// commands it carries out with the command router (command_router.h) by these names, so
// `grep kSave` finds the registration next to its handler.
namespace zm::editor::cmd {

inline constexpr int kDelete = 1;
inline constexpr int kEdit = 3;
inline constexpr int kStandardConnection = 10;
inline constexpr int kSurvey = 12;
inline constexpr int kEnlargeSheet = 13;
inline constexpr int kParameterDialog = 14;
inline constexpr int kCanParameters = 15;
inline constexpr int kError = 17;
inline constexpr int kConnectingDiagram = 18;
inline constexpr int kReadParameters = 19;
inline constexpr int kReadEngineering = 20;
inline constexpr int kXml = 21;
inline constexpr int kDeviceInformation = 22;
inline constexpr int kInfo = 100;
inline constexpr int kNew = 103;
inline constexpr int kCut = 127;
inline constexpr int kRename = 130;
inline constexpr int kBlockNumber = 131;
inline constexpr int kTimeSlot = 132;
inline constexpr int kDigLine = 136;
inline constexpr int kAlignNet = 137;
inline constexpr int kPassOverConnections = 138;
inline constexpr int kPassOverConnectionsBack = 139;
inline constexpr int kRepaint = 142;
inline constexpr int kCheckLoad = 140;
inline constexpr int kContextMenu = 143;
inline constexpr int kReadColors = 153;
inline constexpr int kWriteColors = 154;
// Selection marks the sheet sends to itself.
inline constexpr int kSelectionMarkFirst = 155;
inline constexpr int kSelectionMarkLast = 159;
inline constexpr int kPaletteFirst = 200;
inline constexpr int kPalettePlaceholder = 206;
inline constexpr int kTxt = 390;
inline constexpr int kPrintText = 391;
inline constexpr int kPrintDiagram = 392;
inline constexpr int kSave = 502;
inline constexpr int kRecent1 = 504;
inline constexpr int kMove = 507;
inline constexpr int kOpen = 508;
inline constexpr int kSaveAs = 509;
inline constexpr int kPrintGraphics = 511;
inline constexpr int kStatistic = 516;
inline constexpr int kTiming = 517;
inline constexpr int kImport = 518;
inline constexpr int kWriteEngineering = 519;
inline constexpr int kCommunication = 521;
inline constexpr int kDeviceSelection = 523;
inline constexpr int kHelpContents = 525;
inline constexpr int kRecent2 = 527;
inline constexpr int kRecent3 = 528;
inline constexpr int kRecent4 = 529;
inline constexpr int kHideMessages = 532;
inline constexpr int kProjectInfo = 533;
inline constexpr int kUndo = 534;
inline constexpr int kWmf = 535;
inline constexpr int kBasicSettings = 536;
inline constexpr int kPassword = 537;
inline constexpr int kDebug = 538;
inline constexpr int kDeviceParameter = 539;
inline constexpr int kVerify = 540;
inline constexpr int kReadBlock = 541;
inline constexpr int kWriteBlock = 542;
inline constexpr int kDeleteDebug = 544;
inline constexpr int kCopyParameterSet = 554;
inline constexpr int kTrend = 545;
inline constexpr int kLanguage = 546;
inline constexpr int kAddText = 547;
inline constexpr int kReorg = 548;
inline constexpr int kVariablesList = 549;
inline constexpr int kSearch = 550;
inline constexpr int kPwrchk = 551;
inline constexpr int kReserved552 = 552;
inline constexpr int kManual = 553;
inline constexpr int kCopy = 555;
inline constexpr int kPaste = 556;
inline constexpr int kPasteParameterSet = 557;
inline constexpr int kDeviceTime = 558;
inline constexpr int kExit = 999;
inline constexpr int kMarkModified1 = 1000;
inline constexpr int kMarkModified2 = 1114;
// The sheets: the main sheet, and the two further ones.
inline constexpr int kSheetMain = 2000;
inline constexpr int kSheet2001 = 2001;
inline constexpr int kSheet2002 = 2002;
inline constexpr int kInsertFirst = 2051; // 2051..2056: insert shortcuts of the toolbar
inline constexpr int kInsertLast = 2056;
inline constexpr int kSheetNotice = 2100;
inline constexpr int kPinPartner = 2101;
// The next partner of a net; in the survey view the processing order.
inline constexpr int kNextPartner = 2102;
inline constexpr int kProcessingOrderStep = 2104;
// The next left click pastes.
inline constexpr int kPasteAtClick = 2105;
inline constexpr int kReadMe = 2109;

// Every command with a name above: a module registers it, or it answers "not available"
// (the palette and the insert shortcuts are ranges, served apart).
inline constexpr int kNamed[] = {
    kDelete, kEdit, kStandardConnection, kSurvey, kEnlargeSheet, kParameterDialog, kCanParameters, kError,
    kConnectingDiagram, kReadParameters, kReadEngineering, kXml, kDeviceInformation, kInfo, kNew, kCut, kRename,
    kBlockNumber, kTimeSlot, kDigLine, kAlignNet, kPassOverConnections, kPassOverConnectionsBack, kCheckLoad,
    kRepaint, kContextMenu, kReadColors, kWriteColors, kSelectionMarkFirst, kSelectionMarkFirst + 1, kSelectionMarkFirst + 2,
    kSelectionMarkFirst + 3, kSelectionMarkLast,
    kTxt, kPrintText, kPrintDiagram, kSave, kRecent1, kMove, kOpen, kSaveAs, kPrintGraphics, kStatistic, kTiming,
    kImport, kWriteEngineering, kCommunication, kDeviceSelection, kHelpContents, kRecent2, kRecent3, kRecent4,
    kHideMessages, kProjectInfo, kUndo, kWmf, kBasicSettings, kPassword, kDebug, kDeviceParameter, kVerify,
    kReadBlock, kWriteBlock, kDeleteDebug, kTrend, kLanguage, kAddText, kReorg, kVariablesList, kSearch, kPwrchk,
    kReserved552, kManual, kCopyParameterSet, kCopy, kPaste, kPasteParameterSet, kDeviceTime, kExit,
    kMarkModified1, kMarkModified2, kSheetMain, kSheet2001, kSheet2002, kSheetNotice, kPinPartner, kNextPartner,
    kProcessingOrderStep, kPasteAtClick, kReadMe,
};

} // namespace zm::editor::cmd
