/*
 * Describes the values of the device and of its block types as table rows: data kind, access,
 * number, code, range and a text in three languages. DeviceTables holds two separate selections,
 * one device table and one block value table, each with its own language. A caller selects a
 * table, asks for its count and then fetches rows by their number, counted from 1; name and
 * description are cut out of the row's text at each fetch. The controller tables are derived from
 * one common list on first use, the other tables are constants.
 */
#include "tool/model/device_tables.h"

#include <array>
#include <cstring>
#include <vector>

namespace zm::model {

namespace {

// The row builders take ranges as float, for int rows too. These three limits are whole numbers
// well below 2^24 in size, so a float holds them exactly.
constexpr float kStatusMax = 65535.0f;
constexpr float kProcessMin = -29999.0f;
constexpr float kProcessMax = 999999.0f;

// Access, number and code share one type, so the compiler does not notice a swap. ints(1, 0, 2,
// ...) is access 1, number 0, code 2, whereas status and flag take no access and start with the
// number: flag(0, 9, ...) is number 0, code 9.
constexpr table_row ints(std::int16_t access, std::int16_t number, std::int16_t code, float lo, float hi,
                         const char* text) {
    return {table_int, access, number, code, lo, hi, 0, text};
}
constexpr table_row floats(std::int16_t access, std::int16_t number, std::int16_t code, float lo, float hi,
                           const char* text) {
    return {table_float, access, number, code, lo, hi, 0, text};
}
// A status word of the device's read set.
constexpr table_row status(std::int16_t number, std::int16_t code, const char* text) {
    return ints(access_read, number, code, 0, kStatusMax, text);
}
// Float row with the wide process range. A value with limits of its own, such as Yeff with -105 to
// 105, goes through floats instead.
constexpr table_row process(std::int16_t access, std::int16_t number, std::int16_t code, const char* text) {
    return floats(access, number, code, kProcessMin, kProcessMax, text);
}
// A switch that takes 0 or 1 and can be read and written. The access is fixed here, so a 0/1 row
// with another access needs ints, as AdrFl does.
constexpr table_row flag(std::int16_t number, std::int16_t code, const char* text) {
    return ints(access_read_write, number, code, 0, 1, text);
}

// Clock and display locks.
constexpr std::array kClockTable{
    ints(3, 25, 41, 0, 99, "Year|Uhrzeit Jahr|Time year|Heure ann\xE9" "e"),
    ints(3, 25, 42, 1, 12, "Month|Uhrzeit Monat|Time month|Heure mois"),
    ints(3, 25, 43, 1, 31, "Day|Uhrzeit Tag|Time day|Heure jour"),
    ints(3, 25, 44, 0, 23, "Hour|Uhrzeit Stunden|Time hours|Heure heures"),
    ints(3, 25, 45, 0, 59, "Minute|Uhrzeit Minuten|Time minutes|Heure minutes"),
    ints(3, 25, 46, 0, 1,
         "p-hide|Parameteranzeige durch Bedienung m\xF6glich/gesperrt|Parameter display by operation "
         "possible/blocked|Affichage des param\xE8tres par l'op\xE9rateur possible/bloqu\xE9"),
    ints(3, 25, 47, 0, 1,
         "c-hide|Konfigurationsanzeige durch Bedienung m\xF6glich/gesperrt|Configuration display by operation "
         "possible/blocked|Affichage de la configuration par l'op\xE9rateur possible/bloqu\xE9"),
    ints(3, 25, 48, 0, 1,
         "m-hide|Hauptmen\xFC" "anzeige durch Bedienung m\xF6glich/gesperrt|Main menu display by operation "
         "possible/blocked|Affichage du menu principal par l'op\xE9rateur possible/bloqu\xE9"),
};

// Device settings, in the order of the settings telegrams 0071 to 0078.
constexpr std::array kSettingsTable{
    ints(3, 35, 71, 0, 2, "Prot|Protokollart|Protocol mode|Mode protocole"),
    ints(3, 35, 72, 1, 4, "Baud|Baudrate|Baudrate|Vitesse de transmission"),
    ints(3, 35, 73, 0, 128, "Adr|Adr Ger\xE4te" "adresse|Adr Instrument adress|Adr adresse de l'appareil"),
    ints(3, 35, 74, 0, 1, "Freq|Netzfrequenz|Mains frequency|Fr\xE9quence secteur"),
    ints(3, 35, 75, 0, 2, "Langu|Sprache|language|langue"),
    ints(3, 35, 76, 1, 24, "CAN_N|CAN-Knoten-ID|CAN-Node-ID|CAN-ID de noeud"),
    ints(3, 35, 77, 0, 8, "CAN_B|CAN_Baudrate|CAN_Baudrate|CAN_Vitesse"),
    ints(3, 35, 78, 0, 1,
         "SAVEO|Ausgangszust\xE4nde beim Download|Ausgangszust\xE4nde beim Download|Ausgangszust\xE4nde beim "
         "Download"),
};

// The device's own signals (block type 0).
constexpr std::array kDeviceSignals{
    status(0, 1, "Status 1|Ger\xE4testatus 1|Instrument status 1|Etat de l'appareil 1"),
    status(0, 2, "Status 2|Ger\xE4testatus 2|Instrument status 2|Etat de l'appareil 2"),
    ints(3, 0, 21, 0, 2, "OpMode|Betriebsart online/offline|Operating mode online/offline|Mode de marche en/hors ligne"),
    flag(0, 22, "Save|Engineering speichern|Save engineering|Sauvegarder l'engineering"),
    flag(0, 23, "ResUpd|Aktualisierung zur\xFC" "cksetzen|Reset update|Remise \xE0 z\xE9ro mise \xE0 jour"),
    flag(0, 24, "ClearE|Engineering l\xF6schen|Clear engineering|Effacer l'engineering"),
    flag(0, 25, "Wire|Ende der Verdrahtung|End of wiring|Fin du c\xE2" "blage"),
    ints(3, 0, 26, 0, 127, "Debug|Debug-Modus 0..127|Debug-Mode 0..127|Mode debug 0..127"),
    flag(0, 27, "PwFChk|Netzausfall quittieren|Acknowledge power failure|Acquitter la coupure secteur"),
    flag(0, 28, "WriteOK|Schreiben erlaubt|Writing allowed|Ecriture autoris\xE9" "e"),
    status(0, 3, "Status 3|Ger\xE4testatus 3|Instrument status 3|Etat de l'appareil 3"),
    ints(1, 1, 21, 0, 9999, "HWbas|Hardware Grundger\xE4t|Hardware basic unit|Mat\xE9riel appareil de base"),
    ints(1, 1, 22, 0, 9999, "HWext|Hardware Erweiterung|Hardware extension|Mat\xE9riel extension"),
    ints(1, 1, 23, 0, 9999, "SWopt|Software-Optionen|Software options|Options logicielles"),
    ints(1, 1, 24, 0, 9999, "SWcode|Software-Code|Software code|Code logiciel"),
    ints(1, 1, 25, 0, 9999, "SWvers|Software-Version|Software version|Version logicielle"),
    ints(1, 1, 26, -99, 99, "OPvers|Betriebsversion|Operating version|Version d'exploitation"),
    ints(1, 1, 27, 0, 9999, "EEPvers|EEPROM-Version|EEPROM version|Version EEPROM"),
    ints(1, 2, 21, 0, 255, "WrErr|Schreibfehler|Write error|Erreur d'\xE9" "criture"),
    ints(1, 2, 22, 0, 255, "WrErPos|Position des Schreibfehlers|Position of the write error|Position de l'erreur d'\xE9" "criture"),
    ints(1, 2, 23, 0, 255, "ReErr|Lesefehler|Read error|Erreur de lecture"),
    ints(1, 3, 21, 0, 247, "Adr|Ger\xE4te" "adresse|Instrument address|Adresse de l'appareil"),
    ints(1, 3, 22, 0, 1, "AdrFl|Adresse fest eingestellt|Address fixed|Adresse fixe"),
    ints(1, 4, 21, 0, 3, "PasMod|Passwort-Modus|Password mode|Mode mot de passe"),
    ints(1, 4, 22, 0, 99, "PasVer|Passwort-Fehlversuche|Password failures allowed|Essais de mot de passe"),
    ints(1, 4, 23, 0, 2, "PasSt|Passwort-Status|Password state|Etat du mot de passe"),
    ints(3, 98, 31, 0, 1,
         "Refresh|schnelle Parameterkanal\xFC" "bertragung aktivieren/deaktivieren|activate/deactivate fast "
         "parameterchannel transmission|"),
    ints(1, 6, 21, 0, 999, "Moc1|Modulcode Steckplatz 1|Module code slot 1|Code module emplacement 1"),
    ints(1, 6, 22, 0, 999, "Moc2|Modulcode Steckplatz 2|Module code slot 2|Code module emplacement 2"),
    ints(1, 6, 23, 0, 999, "Moc3|Modulcode Steckplatz 3|Module code slot 3|Code module emplacement 3"),
    ints(1, 6, 24, 0, 999, "Moc4|Modulcode Steckplatz 4|Module code slot 4|Code module emplacement 4"),
    ints(1, 6, 25, 0, 999, "Moc|Modulcode gesamt|Module code total|Code module total"),
};

// Programmer APROG: the nine read values first (number 0, codes 1 to 9), then its controls.
constexpr std::array kAprog{
    status(0, 1, "Status 1|Programmgeber Status 1|Programmer status 1|Etat programmateur 1"),
    ints(1, 0, 2, 0, 99, "PNreff|wirksame Programmnummer|effective program number|Num\xE9ro de programme effectif"),
    process(1, 0, 3, "Tnet|Netto-Programmzeit|Net program time|Temps net du programme"),
    process(1, 0, 4, "Tbrut|Brutto-Programmzeit|Gross program time|Temps brut du programme"),
    process(1, 0, 5, "Wp|Programmsollwert|Program set-point|Consigne du programme"),
    process(1, 0, 6, "Trest|Segment-Restzeit|Remaining segment time|Temps restant du segment"),
    process(1, 0, 7, "Wend|Segment-Endwert|Segment end value|Valeur finale du segment"),
    ints(1, 0, 8, 0, 99, "Seg|aktives Segment|active segment|Segment actif"),
    flag(0, 9, "PRun|Programm Start/Stopp|Program run/stop|Programme marche/arr\xEAt"),
    flag(1, 10, "PRset|Programm zur\xFC" "cksetzen|Program reset|Remise \xE0 z\xE9ro du programme"),
    process(3, 1, 11, "PSearch|Suchlauf-Zeitpunkt|Search time|Temps de recherche"),
    flag(1, 12, "F-Key|Funktionstaste|Function key|Touche de fonction"),
    ints(3, 1, 13, 1, 99, "Pnr|Programmnummer|Program number|Num\xE9ro de programme"),
    flag(1, 14, "PSet|Programmnummer \xFC" "bernehmen|Set program number|Valider le num\xE9ro de programme"),
};

// Codes cannot be carried over from kAprog. The second status word moves PNreff from code 2 to 3,
// and Tnet and Tbrut move up by one as well, while Trest keeps code 6 because Wp has no row here.
// Number 1, code 10 is PRset there but PRun here.
constexpr std::array kAprgd2{
    status(0, 1, "Status 1|Programmgeber Status 1|Programmer status 1|Etat programmateur 1"),
    status(0, 2, "Status 2|Programmgeber Status 2|Programmer status 2|Etat programmateur 2"),
    ints(1, 0, 3, 0, 99, "PNreff|wirksame Programmnummer|effective program number|Num\xE9ro de programme effectif"),
    process(1, 0, 4, "Tnet|Netto-Programmzeit|Net program time|Temps net du programme"),
    process(1, 0, 5, "Tbrut|Brutto-Programmzeit|Gross program time|Temps brut du programme"),
    process(1, 0, 6, "Trest|Segment-Restzeit|Remaining segment time|Temps restant du segment"),
    ints(1, 0, 7, 0, 99, "Seg|aktives Segment|active segment|Segment actif"),
    flag(1, 10, "PRun|Programm Start/Stopp|Program run/stop|Programme marche/arr\xEAt"),
    flag(1, 11, "PRset|Programm zur\xFC" "cksetzen|Program reset|Remise \xE0 z\xE9ro du programme"),
};

// Controller values by name: the first nine are its read set (number 0, codes 1 to 9);
// the others sit in number 1 from code 18 on, in the order of the CONTR table.
constexpr std::array kController{
    status(0, 1, "Status 1|Regler Status 1|Controller status 1|Etat r\xE9gulateur 1"),
    status(0, 2, "Status 2|Regler Status 2|Controller status 2|Etat r\xE9gulateur 2"),
    process(1, 0, 3, "Weff|wirksamer Sollwert|eff. Set-point|Consigne effective"),
    process(1, 0, 4, "Xeff|wirksamer Istwert|eff. Process value|Mesure effective"),
    floats(1, 0, 5, -105, 105, "Yeff|wirksame Stellgr\xF6\xDF" "e|eff. Correcting variable|Grandeur de r\xE9glage effective"),
    process(1, 0, 6, "x-w|Regelabweichung|Control deviation|Ecart de r\xE9glage"),
    process(1, 0, 7, "X1|Istwert 1|Process value 1|Mesure 1"),
    process(1, 0, 8, "X2|Istwert 2|Process value 2|Mesure 2"),
    process(1, 0, 9, "X3|Istwert 3|Process value 3|Mesure 3"),
    status(1, 18, "Status 3|Regler Status 3|Controller status 3|Etat r\xE9gulateur 3"),
    status(1, 19, "WStatus|Sollwert-Status|Set-point status|Etat de la consigne"),
    floats(1, 1, 20, -105, 105, "Yp|Stellgr\xF6\xDF" "e Stellungsr\xFC" "ckmeldung|Position feedback|Recopie de position"),
    process(1, 1, 21, "OVC+|Ausgangsbegrenzung oben|Output limit high|Limite haute de sortie"),
    process(1, 1, 22, "OVC-|Ausgangsbegrenzung unten|Output limit low|Limite basse de sortie"),
    process(3, 1, 23, "Wext|externer Sollwert|External set-point|Consigne externe"),
    status(1, 24, "TStatus|Selbstoptimierung Status|Self-tuning status|Etat de l'autoadaptation"),
    flag(1, 25, "POpt|Selbstoptimierung Start/Stopp|Self-tuning start/stop|Autoadaptation marche/arr\xEAt"),
    flag(1, 26, "y/Y2|Umschaltung y/Y2|Switch-over y/Y2|Commutation y/Y2"),
    flag(1, 27, "PI/P|Umschaltung PI/P|Switch-over PI/P|Commutation PI/P"),
    flag(1, 28, "A/M|Automatik/Hand|Automatic/manual|Automatique/manuel"),
    flag(1, 29, "OStart|Selbstoptimierung starten|Start self-tuning|D\xE9marrer l'autoadaptation"),
    flag(1, 30, "We/i|Umschaltung externer/interner Sollwert|Switch-over external/internal set-point|Commutation consigne externe/interne"),
    flag(1, 31, "w/W2|Umschaltung w/W2|Switch-over w/W2|Commutation w/W2"),
    flag(1, 32, "Coff|Regler aus|Controller off|R\xE9gulateur arr\xEAt"),
    process(3, 1, 33, "Wnvol|Sollwert nicht remanent|Set-point not retained|Consigne non r\xE9manente"),
    process(3, 1, 34, "Wvol|Sollwert remanent|Set-point retained|Consigne r\xE9manente"),
    floats(3, 1, 35, -210, 210, "dYman|Relative Stellgr\xF6\xDF" "e|Relative correcting variable|Grandeur de r\xE9glage relative"),
    floats(3, 1, 36, -105, 105, "Yman|Absolute Stellgr\xF6\xDF" "e|Absolute correcting variable|Grandeur de r\xE9glage absolue"),
    floats(1, 1, 37, 0, 9999, "Tu1|Verzugszeit Heizen|Delay time heating|Temps de retard chauffage"),
    floats(1, 1, 38, 0, 9999, "Vmax1|Max. Anstiegsgeschwindigkeit Heizen|Max. rate of rise heating|Vitesse max. chauffage"),
    floats(1, 1, 39, 0, 9999, "Kp1|Streckenverst\xE4rkung Heizen|Process gain heating|Gain du proc\xE9" "d\xE9 chauffage"),
    status(1, 40, "MSG1|Optimierungsergebnis Heizen|Self-tuning result heating|R\xE9sultat autoadaptation chauffage"),
    floats(1, 1, 41, 0, 9999, "Tu2|Verzugszeit K\xFChlen|Delay time cooling|Temps de retard refroidissement"),
    floats(1, 1, 42, 0, 9999, "Vmax2|Max. Anstiegsgeschwindigkeit K\xFChlen|Max. rate of rise cooling|Vitesse max. refroidissement"),
    floats(1, 1, 43, 0, 9999, "Kp2|Streckenverst\xE4rkung K\xFChlen|Process gain cooling|Gain du proc\xE9" "d\xE9 refroidissement"),
    status(1, 44, "MSG2|Optimierungsergebnis K\xFChlen|Self-tuning result cooling|R\xE9sultat autoadaptation refroidissement"),
};
// Kept out of kController because of the three controller tables only the one for type 91 has it;
// controller_rows puts it in behind Yman. Its number is 2, where Yman has 1.
constexpr table_row kParNr =
    ints(3, 2, 31, 1, 6, "ParNr|wirksamer Parametersatz|effective parameter set number|Jeu de param\xE8tres effectif");

// Xn has code n + 2, behind the two status words: X5 is code 7.
constexpr std::array kL1Read{
    status(0, 1, "Status 1|Digitale Eing\xE4nge Status 1|Digital inputs status 1|Etat entr\xE9" "es logiques 1"),
    status(0, 2, "Status 2|Digitale Eing\xE4nge Status 2|Digital inputs status 2|Etat entr\xE9" "es logiques 2"),
    process(1, 0, 3, "X1|Analogwert X1|Analog value X1|Valeur analogique X1"),
    process(1, 0, 4, "X2|Analogwert X2|Analog value X2|Valeur analogique X2"),
    process(1, 0, 5, "X3|Analogwert X3|Analog value X3|Valeur analogique X3"),
    process(1, 0, 6, "X4|Analogwert X4|Analog value X4|Valeur analogique X4"),
    process(1, 0, 7, "X5|Analogwert X5|Analog value X5|Valeur analogique X5"),
    process(1, 0, 8, "X6|Analogwert X6|Analog value X6|Valeur analogique X6"),
    process(1, 0, 9, "X7|Analogwert X7|Analog value X7|Valeur analogique X7"),
};

// The upper limit of Z is 32767 = 2^15 - 1, fifteen bits for z1 to z15; a sixteenth output would
// not fit this range. Yn has code n + 31, so Y8 is code 39.
constexpr std::array kL1Writ{
    ints(3, 0, 31, 0, 32767, "Z|Digitale Ausg\xE4nge z1 .. z15|Digital outputs z1 .. z15|Sorties logiques z1 .. z15"),
    process(3, 0, 32, "Y1|Analogwert Y1|Analog value Y1|Valeur analogique Y1"),
    process(3, 0, 33, "Y2|Analogwert Y2|Analog value Y2|Valeur analogique Y2"),
    process(3, 0, 34, "Y3|Analogwert Y3|Analog value Y3|Valeur analogique Y3"),
    process(3, 0, 35, "Y4|Analogwert Y4|Analog value Y4|Valeur analogique Y4"),
    process(3, 0, 36, "Y5|Analogwert Y5|Analog value Y5|Valeur analogique Y5"),
    process(3, 0, 37, "Y6|Analogwert Y6|Analog value Y6|Valeur analogique Y6"),
    process(3, 0, 38, "Y7|Analogwert Y7|Analog value Y7|Valeur analogique Y7"),
    process(3, 0, 39, "Y8|Analogwert Y8|Analog value Y8|Valeur analogique Y8"),
};

// One table for block types 110, 115 and 129, so a change here reaches all three. The literals are
// split behind \xE9 because a hex escape takes in every hex digit that follows: the "c" of the
// next part would otherwise become part of the number.
constexpr std::array kAnalogInput{
    ints(3, 0, 21, 0, 1, "X0t|Trigger f\xFCr Kalibrierung X0|Trigger for calibration X0|D\xE9" "clencheur calibrage X0"),
    ints(3, 0, 22, 0, 1, "X100t|Trigger f\xFCr Kalibrierung X100|Trigger for calibration X100|D\xE9" "clencheur calibrage X100"),
};

bool name_is(const table_row& r, const char* name) {
    const std::size_t n = std::strlen(name);
    // The separator test demands the whole name: "y" does not match the row "y/Y2|...", though it
    // starts the same. Reading text[n] stays inside the text, since the first n characters have
    // matched by then and at worst the terminator follows.
    return std::strncmp(r.text, name, n) == 0 && r.text[n] == '|';
}

// Copies kController in its order, leaving out the kPidmaLeaves rows for the PIDMA table and
// adding kParNr where asked. From the 36 common rows this makes 36 for type 90, 37 for type 91 and
// 24 for type 93. An edit of kController therefore reaches all three types.
std::vector<table_row> controller_rows(bool with_parameter_set, bool pidma) {
    // These must equal the first text field of a kController row letter by letter. A name that
    // matches no row leaves nothing out and raises no error, so renaming a row there means
    // renaming it here.
    static constexpr const char* kPidmaLeaves[] = {"Status 3", "OVC+", "OVC-", "PI/P", "Tu1", "Vmax1", "Kp1",
                                                   "MSG1", "Tu2", "Vmax2", "Kp2", "MSG2"};
    std::vector<table_row> rows;
    for (const table_row& r : kController) {
        bool left_out = false;
        for (const char* name : kPidmaLeaves) {
            left_out = left_out || (pidma && name_is(r, name));
        }
        if (!left_out) {
            rows.push_back(r);
        }
        // Tested for each row after its own copy, so the extra row lands directly behind Yman and
        // pushes Tu1 and the rows after it down by one.
        if (with_parameter_set && name_is(r, "Yman")) {
            rows.push_back(kParNr);
        }
    }
    return rows;
}

// The result is a view, not a copy, so the derived lists must be static: a plain local vector
// would be gone on return and leave the view dangling. All three are built at the first call,
// whatever type it asks for. A type without a table gives an empty view.
std::span<const table_row> block_table(int type) {
    static const std::vector<table_row> contr = controller_rows(false, false);
    static const std::vector<table_row> contr_plus = controller_rows(true, false);
    static const std::vector<table_row> pidma = controller_rows(false, true);
    switch (type) {
    case 0:
        return kDeviceSignals;
    case 24:
        return kAprog;
    case 26:
        return kAprgd2;
    case 90:
        return contr;
    case 91:
        return contr_plus;
    case 93:
        return pidma;
    case 100:
        return kL1Read;
    case 101:
        return kL1Writ;
    case 110:
    case 115:
    case 129:
        return kAnalogInput;
    default:
        return {};
    }
}

} // namespace

// Fields count from 0, so field 2 of "Year|Uhrzeit Jahr|Time year|..." is "Time year". A null text
// or a field that does not exist gives an empty string, which a caller cannot tell from a field
// that is there but empty.
std::string get_text_field(const char* text, int n, char separator) {
    if (text == nullptr) {
        return {};
    }
    const char* p = text;
    for (int i = 0; i < n; ++i) {
        p = std::strchr(p, separator);
        if (p == nullptr) {
            return {};
        }
        ++p;
    }
    // The last field has no separator behind it and runs to the end of the text. The Refresh row
    // ends with a separator, so its French description comes out empty.
    const char* end = std::strchr(p, separator);
    return end != nullptr ? std::string(p, end) : std::string(p);
}

int DeviceTables::select_device_table(int n) {
    switch (n) {
    case 0:
        device_ = kClockTable;
        return 0;
    case 1:
        device_ = kSettingsTable;
        return 0;
    // A valid choice without rows: it succeeds and the count becomes 0. Other numbers are refused
    // and leave the earlier selection in place.
    case 2:
        device_ = {};
        return 0;
    default:
        return -1;
    }
}

// The view is replaced before the type is judged, so a refused type such as 300 also clears the
// earlier selection, unlike in select_device_table. A result of 0 does not promise rows: type 10
// is accepted but has no table, which shows in a count of 0.
int DeviceTables::select_block_value_table(int block_type) {
    block_ = block_table(block_type);
    return block_type >= 0 && block_type <= 247 ? 0 : -1;
}

// 0 is German, 1 English, 2 French, in the order of the texts' fields. A further language needs
// another field in every text as well as a wider test here. A refusal answers 1, not -1, and keeps
// the old language.
int DeviceTables::select_device_table_language(int language) {
    if (language < 0 || language > 2) {
        return 1;
    }
    device_language_ = language;
    return 0;
}

// Separate from the device table's language: setting one leaves the other as it was.
int DeviceTables::select_block_value_table_language(int language) {
    if (language < 0 || language > 2) {
        return 1;
    }
    block_language_ = language;
    return 0;
}

// Gives the highest row number that can be fetched, since rows start at 1; 0 means that there is
// nothing to fetch.
int DeviceTables::get_device_table_count(int& count) const {
    count = static_cast<int>(device_.size());
    return 0;
}

int DeviceTables::get_block_value_table_count(int& count) const {
    count = static_cast<int>(block_.size());
    return 0;
}

// Serves both kinds of table. A row outside 1 to the table's size gives -1 and leaves the three
// outputs untouched, so the caller must test the result before using them.
int DeviceTables::get_row(std::span<const table_row> table, int language, int row, const table_row*& out,
                          std::string& name, std::string& description) {
    if (row < 1 || row > static_cast<int>(table.size())) {
        return -1;
    }
    // Hands out a pointer into the table itself. The tables last as long as the program, so the
    // pointer stays good after another table is selected.
    out = &table[static_cast<std::size_t>(row - 1)];
    name = get_text_field(out->text, 0);
    // Field 0 is the name, so the descriptions start at field 1. For row 1 of the settings table
    // in language 1 the name is "Prot" and the description, field 2, is "Protocol mode".
    description = get_text_field(out->text, language + 1);
    return 0;
}

int DeviceTables::get_device_table_row(int row, const table_row*& out, std::string& name,
                                       std::string& description) const {
    return get_row(device_, device_language_, row, out, name, description);
}

// A row number holds for the selected block type alone: row 29 is Tu1 for type 90 but ParNr for
// type 91. After a change of type, rows have to be looked up again.
int DeviceTables::get_block_value_table_row(int row, const table_row*& out, std::string& name,
                                            std::string& description) const {
    return get_row(block_, block_language_, row, out, name, description);
}

} // namespace zm::model
