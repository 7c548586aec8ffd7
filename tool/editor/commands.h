/*
 * Gives each command of the main window one fixed number under one name. The numbers also come in
 * from outside the code: the start program reads one from ZMTOOL_SCREENSHOT_COMMAND and posts it
 * unchanged, so a new value for a name changes what existing scripts trigger. The list is kept in
 * ascending order, which makes a number used twice easy to spot.
 */
#pragma once
// Command numbers of the engineering tool: menu items, accelerators, toolbar buttons and
// the program's own modules all send these to the main window.
namespace zm::editor::cmd {

inline constexpr int kDelete = 1;
inline constexpr int kEdit = 3;
inline constexpr int kStandardConnection = 10;
inline constexpr int kSurvey = 12;
inline constexpr int kEnlargeSheet = 13;
// For example, ZMTOOL_SCREENSHOT_COMMAND=14 posts this command.
inline constexpr int kParameterDialog = 14;
inline constexpr int kCanParameters = 15;
inline constexpr int kError = 17;
inline constexpr int kConnectingDiagram = 18;
inline constexpr int kReadParameters = 19;
inline constexpr int kReadEngineering = 20;
inline constexpr int kXml = 21;
inline constexpr int kDeviceInformation = 22;
inline constexpr int kNew = 103;
inline constexpr int kCut = 127;
inline constexpr int kRename = 130;
inline constexpr int kBlockNumber = 131;
inline constexpr int kTimeSlot = 132;
inline constexpr int kDigLine = 136;
inline constexpr int kRepaint = 142;
inline constexpr int kContextMenu = 143;
inline constexpr int kPaletteFirst = 200;
inline constexpr int kPalettePlaceholder = 206;
inline constexpr int kTxt = 390;
inline constexpr int kPrintText = 391;
inline constexpr int kPrintDiagram = 392;
inline constexpr int kSave = 502;
// The first recent entry stands apart from the other three, 527 to 529, so an entry's position
// cannot be had by subtracting this number.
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
inline constexpr int kTrend = 545;
inline constexpr int kLanguage = 546;
inline constexpr int kAddText = 547;
inline constexpr int kReorg = 548;
inline constexpr int kVariablesList = 549;
inline constexpr int kSearch = 550;
inline constexpr int kPwrchk = 551;
inline constexpr int kManual = 553;
inline constexpr int kCopy = 555;
inline constexpr int kPaste = 556;
inline constexpr int kDeviceTime = 558;
inline constexpr int kExit = 999;
// This and the next are two single values and not the ends of a range; the insert shortcuts
// further down are one.
inline constexpr int kMarkModified1 = 1000;
inline constexpr int kMarkModified2 = 1114;
inline constexpr int kInsertFirst = 2051; // 2051..2056: insert shortcuts of the toolbar
// Inclusive, so the range has six commands; a loop or test over it must use <=.
inline constexpr int kInsertLast = 2056;
inline constexpr int kReadMe = 2109;

} // namespace zm::editor::cmd
