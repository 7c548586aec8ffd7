#pragma once
// The library's strings: each comes as a German and an English text (Windows-1252);
// language 0 takes the German one, every other language the English one. Ids are the
// German ones.
#include <cstdint>
#include <string>

#include "platform/grid/param_grid.h"

namespace zm::paramdialog {

enum StringId {
    kStrColumnTitles = 2,
    kStrTitle = 3,
    kStrServerMissing = 4,
    kStrPasteSameType = 13,
    kStrPasteOtherType = 15,
    kStrDefaultQuestion = 17,
    kStrGroupParameters = 19,
    kStrGroupConfigurations = 21,
    kStrGroupTexts = 23,
    kStrConfigWarning = 25,
    kStrGroupSignals = 27,
    kStrAutoManual = 29,
    kStrOn = 31,
    kStrOff = 33,
    kStrSetPoint = 35,
    kStrSetPointText = 37,
    kStrAutoManualText = 39,
    kStrStatusOn = 41,
    kStrStatusOff = 43,
    kStrValuesNotTaken = 45,
};

const char* dialog_string(int id, std::int32_t language);
// The strings by resource number, German and English numbers alike (2-4 German with 6-8
// English; from 13 on each German odd number with the even one after it); none when unknown.
const char* resource_string(int id);
// Makes them the framework's resources (CStringX, LoadResourceText, FormatResource).
void install_resource_strings();
// The library's strings for a grid's ...Id operations (it has no pictures of its own).
void give_grid_resources(platform::CParamGrid& grid);
// A string with its "%s" and "%d" filled in order (printf rules, C locale).
std::string format_string(int id, std::int32_t language, const char* a, const char* b = "", int n = 0);

} // namespace zm::paramdialog
