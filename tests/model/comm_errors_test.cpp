#include "tool/model/comm_errors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ui/strings.h"
#include "tests/support/kept_environment.h"
#include "tests/support/scratch_folder.h"

namespace zm::model {
namespace {

using platform::english;
using platform::french;
using platform::german;

TEST(CommErrorText, CodesMapToTheirTexts) {
    const CommErrorContext link;
    struct Case {
        int language;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {english, -1, "PCI driver not installed"},
        {english, -2, "Link identification is wrong"},
        {english, -6, "Link not open"},
        {english, -8, "No service is active"},
        {english, -9, "Initialization not successful"},
        {english, -11, "Already initialized"},
        {english, 250, "Initialization not successful"},
        {english, -101, "Input buffer overflow"},
        {english, -104, "Received break line signal"},
        {english, -108, "Received NAK response for read request"},
        {english, 2, "Wrong (not available) COM port!"},
        {english, -202, "Compatibility problem of engineering!\nZLK ERROR = -202"},
        {english, 10048, "The Ethernet connection to the device is held by another program"},
        {german, 10048, "Die Ethernet-Verbindung zum Ger\xE4t ist von einem anderen Programm belegt"},
        {english, 112, "No room in /dev/shm: the drivers cannot make their shared tables.\n"
                       "Please free room in /dev/shm."},
        {french, 112, "Plus de place dans /dev/shm : les pilotes ne peuvent pas cr\xE9" "er leurs tables "
                      "partag\xE9" "es.\n"
                      "Veuillez lib\xE9rer de la place dans /dev/shm."},
        // Just outside the ranges: the generic text.
        {english, -12, "ZLK ERROR = -12"},
        {english, -100, "ZLK ERROR = -100"},
        {english, -109, "ZLK ERROR = -109"},
        {english, -204, "ZLK ERROR = -204"},
        {english, 0, "ZLK ERROR = 0"},
        {german, -1, "PCI Treiber nicht installiert"},
        {german, -100, "ZLK Fehler = -100"},
        {german, -201, "Kompatibilit\xE4tsproblem des Engineerings!\nZLK Fehler = -201"},
        {french, -9, "Initialisation \xE9" "chou\xE9" "e"},
        {french, 2, "Port COM erron\xE9 (non disponible) !"},
        {french, -300, "ZLK Erreur = -300"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_comm_error(c.language, c.code, link), c.text) << c.language << " " << c.code;
    }
}

TEST(CommErrorText, EveryDriverCodeHasATextInEveryLanguage) {
    const CommErrorContext link;
    for (int language : {german, english, french}) {
        for (int code = -1; code >= -108; --code) {
            if (code < -11 && code > -101) {
                continue;
            }
            const std::string text = format_comm_error(language, code, link);
            EXPECT_FALSE(text.empty()) << language << " " << code;
            EXPECT_EQ(text.find("ZLK"), std::string::npos) << language << " " << code;
        }
    }
}

TEST(CommErrorText, NotRespondingNamesTheLink) {
    CommErrorContext link;
    EXPECT_EQ(format_comm_error(english, -7, link), "Interface not responding\nCom 1  9600 bits/s Adr. = 1");
    link.line = 2;
    link.baud = 19200;
    link.address = 5;
    EXPECT_EQ(format_comm_error(german, -7, link), "Schnittstelle antwortet nicht\nCOM 3  19200 Baud Adr. = 5");
    link.adapter = true;
    EXPECT_EQ(format_comm_error(english, -7, link), "Interface not responding\nTransfer via adapter");
    // The simulated device wins over the adapter.
    for (int line : {9, 18}) {
        link.line = line;
        EXPECT_EQ(format_comm_error(english, -7, link), "Interface not responding\nTransfer to SIM/ZM 84");
    }
}

// A port that failed under the driver (EIO: the device's end of a pty gone, a USB adapter
// pulled) names the line it was, over ISO 1745 and Modbus alike, and keeps the code.
TEST(CommErrorText, AFailedPortNamesTheLink) {
    CommErrorContext link;
    link.address = 5;
    EXPECT_EQ(format_comm_error(german, 31, link), "Die Schnittstelle ist ausgefallen: die Verbindung zum Ger\xE4t ist "
                                                   "unterbrochen\nCOM 1  9600 Baud Adr. = 5\nZLK Fehler = 31");
    link.modbus = true;
    link.line = 3;
    EXPECT_EQ(format_comm_error(english, 31, link),
              "The port failed: the connection to the device is broken\nCom 4  9600 bits/s Adr. = 5\nZLK ERROR = 31");
    link.line = 18;
    EXPECT_EQ(format_comm_error(french, 31, link), "Le port est en panne : la liaison avec l'appareil est interrompue\n"
                                                   "Transfert vers SIM/ZM 84\nZLK Erreur = 31");
}

// A serial port's open refused with the system's "access denied" (5): the port is held by
// another program when the user may open its device, over ISO 1745 and Modbus alike, in
// every language; when the user may not open it, that is said instead. Other lines keep the
// code.
TEST(CommErrorText, ARefusedPortSaysItIsHeldByAnotherProgram) {
    const std::filesystem::path device = zm::test::process_folder() / "ttyRefused";
    std::ofstream(device) << "";
    std::filesystem::permissions(device,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const zm::test::ScopedEnv port("ZM84_COM2", device.string());
    CommErrorContext link;
    link.line = 1;
    link.address = 5;
    const std::string d = device.string();
    EXPECT_EQ(format_comm_error(german, 5, link),
              "Leitung anderweitig belegt\nDie Schnittstelle " + d +
                  " wird von einem anderen Programm benutzt.\nCOM 2  9600 Baud "
                  "Adr. = 5");
    link.modbus = true;
    EXPECT_EQ(format_comm_error(english, 5, link),
              "Link already in use\nPort " + d +
                  " is in use by another program.\nCom 2  9600 bits/s Adr. = 5");
    EXPECT_EQ(format_comm_error(french, 5, link),
              "Liaison d\xE9j\xE0 utilis\xE9"
              "e\nLe port " +
                  d +
                  " est utilis\xE9 par un autre programme.\nCOM 2  9600 bits/s "
                  "Adr. = 5");
    link.line = 60;
    EXPECT_EQ(format_comm_error(german, 5, link), "ZLK Fehler = 5");
    link.line = 1;
    link.modbus = false;
    // The user who may not open the device: another user, for whom the device's mode 600
    // keeps it closed.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root takes another user's part";
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe_ends[0]);
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        const std::string text = format_comm_error(german, 5, link);
        ::_exit(::write(pipe_ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    ::close(pipe_ends[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe_ends[0]);
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(said, "Keine Berechtigung, die Schnittstelle " + d +
                        " zu \xF6"
                        "ffnen.");
}

TEST(CommErrorText, NakNamesTelegramStatusAndBlock) {
    CommErrorContext link;
    link.status_text[0] = "S0";
    link.status_text[1] = "S1";
    struct Case {
        const char* telegram;
        const char* block_line;
    };
    const Case cases[] = {
        {"01B4,123,7", "\nFailure creating block 123 !"},
        {"01B3,45,7", "\nPlease correct configuration error in block 45  !"},
        {"01B2,4567,7", "\nPlease correct parameter error in block 4567 !"},
        {"0131,12345,7", "\nPlease correct parameter error in block 1234 !"},
        {"01A1,12,7", ""},
    };
    for (const auto& c : cases) {
        link.last_telegram = c.telegram;
        EXPECT_EQ(format_comm_error(english, -105, link),
                  std::string("Received NAK not ACK\n") + c.telegram + "\nS0\nS1" + c.block_line)
            << c.telegram;
    }
}

TEST(CommErrorText, NakDetailsStopWhenTheBufferIsFull) {
    CommErrorContext link;
    link.last_telegram = "01B4,123,7";
    link.status_text[0] = "S0";
    link.status_text[1] = "S1";
    const std::string head = "Received NAK not ACK\n01B4,123,7\nS0\nS1";
    // No room for 68 more characters: no block line.
    EXPECT_EQ(format_comm_error(english, -105, link, head.size() + 60), head);
    // The second status text does not fit: the list ends before it.
    EXPECT_EQ(format_comm_error(english, -105, link, head.size()), "Received NAK not ACK\n01B4,123,7\nS0");
}

TEST(CommErrorText, CutToTheBuffer) {
    const CommErrorContext link;
    EXPECT_EQ(format_comm_error(english, -1, link, 4), "PCI");
    EXPECT_EQ(format_comm_error(english, -100, link, 1), "");
    EXPECT_EQ(format_comm_error(english, -100, link, 0), "");
}

TEST(CommErrorText, TelegramWrapsBehindACommaPastSixtyCharacters) {
    const std::string first(60, 'a');
    EXPECT_EQ(wrap_trace_line(first + ",b,c"), first + ",\nb,c");
    EXPECT_EQ(wrap_trace_line(std::string(59, 'a') + ",b"), std::string(59, 'a') + ",b");
    EXPECT_EQ(wrap_trace_line(std::string(300, 'x')).size(), 256u);
}

// Over Modbus every result of the bridge, the Modbus driver and the port wrapper says what
// happened in words of its own: none reads as a missing PCI driver, and a device that went
// away is named as not answering.
TEST(CommErrorText, ModbusResultsHaveTextsOfTheirOwn) {
    CommErrorContext link;
    link.modbus = true;
    link.line = 0;
    link.last_telegram = "0531,100,1=0.000000";
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {kBridgeWriteUnmapped, "No Modbus register for the telegram 0531,100,1=0.000000"},
        {kBridgeReadUnmapped, "No Modbus register for the telegram 0531,100,1=0.000000"},
        {kBridgeNoValue, "Telegram without a value: 0531,100,1=0.000000"},
        {kBridgeBusy, "The Modbus line is busy with another telegram"},
        {kBridgeBadTelegram, "Telegram not readable: 0531,100,1=0.000000"},
        {kBridgeNoPort, "The Modbus line cannot be opened\nInterface not responding\nCom 1  9600 bits/s Adr. = 1"},
        {kBridgeRecordTooLong, "Telegram too long for Modbus: 0531,100,1=0.000000"},
        {-1, "The Modbus line is held by another program"},
        {-2, "This line is not valid for Modbus"},
        {-6, "The Modbus line is not open"},
        {-7, "Interface not responding\nCom 1  9600 bits/s Adr. = 1"},
        {-98, "No free Modbus line"},
        {-102, "Checksum (CRC) of the answer wrong"},
        {-107, "Answer longer than the answer buffer"},
        {-110, "Answer from another slave address"},
        {-111, "Wrong function in the Modbus TCP answer"},
        {-112, "Answer broken off: the device stopped answering\nInterface not responding\nCom 1  9600 bits/s Adr. = 1"},
        {-117, "Request not sent completely: the line is lost"},
        {-199, "No free Ethernet line"},
        {-202, "The device refused the request (Modbus exception 2)"},
        {-210, "The gateway has no answer from the device (Modbus exception 10)"},
        {-211, "The gateway has no answer from the device (Modbus exception 11)"},
        {-212, "The device refused the request (Modbus exception 12)"},
        {kBridgeBadAnswer, "The device's answer does not fit the request"},
        {-222, "The Modbus driver is held by another program"},
        {10054, "Connection to the device lost\nInterface not responding\nCom 1  9600 bits/s Adr. = 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_comm_error(english, c.code, link), c.text) << c.code;
    }
    // The simulated line without its simulator, and a Modbus TCP device, are named so.
    link.line = 18;
    EXPECT_EQ(format_comm_error(english, -6, link), "Interface not responding\nTransfer to SIM/ZM 84");
    link.line = 60;
    link.ip = "10.0.0.7";
    link.address = 5;
    EXPECT_EQ(format_comm_error(english, -7, link), "Interface not responding\nEthernet 10.0.0.7  Adr. = 5");
    // Each code its own text in every language.
    for (const int language : {german, english, french}) {
        std::set<std::string> seen;
        link.line = 0;
        for (const auto& c : cases) {
            // One text for both directions, and for both of a gateway's exceptions.
            if (c.code == kBridgeReadUnmapped || c.code == -211) continue;
            EXPECT_TRUE(seen.insert(format_comm_error(language, c.code, link)).second) << language << " " << c.code;
        }
    }
}

// A device that answered the telegram and refused it did not take it; a gateway's exceptions
// 10 and 11 say that the device's answer did not come, and a line driver's code is no answer
// of the device's.
TEST(CommErrorText, ARefusalIsTheDevicesAnswer) {
    const struct {
        int code;
        bool modbus, refused;
    } cases[] = {
        {-105, false, true}, {-105, true, true},   {-201, true, true},   {-202, true, true},
        {-204, true, true},  {-209, true, true},   {-210, true, false},  {-211, true, false},
        {-212, true, true},  {-455, true, true},   {-456, true, false},  {-202, false, false},
        {-7, true, false},   {-1, true, false},    {kBridgeBadAnswer, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refused_by_device(c.code, c.modbus), c.refused) << c.code << " " << c.modbus;
}

} // namespace
} // namespace zm::model
