// The search command lines: the PowerShell script byte for byte, and the
// quoting of the helper's words for /bin/sh and for cmd.exe (the helper's
// whole command line is tested per platform: command_line_posix_test.cpp,
// command_line_win32_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/globals.h"
#include "app/search_command.h"
#include "test_support.h"

namespace {

using apptest::Ref;
using apptest::str;
using apptest::text_of;

// The desktop search for the query ab with the start-up budgets.
const std::string kDesktopAb =
    R"~(powershell -NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -Command "$ErrorActionPreference='SilentlyContinue';)~"
    R"~($ProgressPreference='SilentlyContinue';[Console]::InputEncoding=[System.Text.Encoding]::UTF8;)~"
    R"~([Console]::OutputEncoding=[System.Text.Encoding]::UTF8;$OutputEncoding=[System.Text.Encoding]::UTF8;)~"
    R"~($qBytes=@(97,98);$q=[System.Text.Encoding]::UTF8.GetString([byte[]]$qBytes);)~"
    R"~(if([string]::IsNullOrWhiteSpace($q)){exit};$timeoutMs=8000;$roots=@();$limited=$false;)~"
    R"~($desktop=[Environment]::GetFolderPath('Desktop');$publicDesktop=[Environment]::GetFolderPath('CommonDesktopDirectory');)~"
    R"~(if(-not [string]::IsNullOrWhiteSpace($desktop)){ $roots=$roots + @($desktop) };)~"
    R"~(if(-not [string]::IsNullOrWhiteSpace($publicDesktop)){ $roots=$roots + @($publicDesktop) };)~"
    R"~($usersRoot='C:/Users';if(Test-Path -LiteralPath $usersRoot){$roots=$roots + @(Get-ChildItem -LiteralPath $usersRoot -Directory -Force -ErrorAction SilentlyContinue | Where-Object { $_.Name -notin @('Default', 'Default User', 'All Users') } | ForEach-Object { Join-Path $_.FullName 'Desktop' } | Where-Object { Test-Path -LiteralPath $_ });)~"
    R"~(};$roots=$roots + @('C:/Users/Public/Desktop');$roots=$roots | Select-Object -Unique | Where-Object { -not [string]::IsNullOrWhiteSpace($_) -and (Test-Path -LiteralPath $_) };)~"
    R"~(if($null -eq $roots -or $roots.Count -eq 0){Write-Output '__TARV_LIMITED__=0';)~"
    R"~(exit;};$pattern='*' + [WildcardPattern]::Escape($q) + '*';$sw=[System.Diagnostics.Stopwatch]::StartNew();)~"
    R"~($count=0;$seen=New-Object 'System.Collections.Generic.HashSet[string]' ([System.StringComparer]::OrdinalIgnoreCase);)~"
    R"~($stack=New-Object 'System.Collections.Generic.Stack[string]';foreach($root in $roots){if(Test-Path -LiteralPath $root){$stack.Push($root)}};)~"
    R"~(while($stack.Count -gt 0){if($sw.ElapsedMilliseconds -ge $timeoutMs){$limited=$true;)~"
    R"~(break};if($count -ge 12000){$limited=$true;break};$dir=$stack.Pop();$entries=$null;)~"
    R"~(try{$entries=[System.IO.Directory]::EnumerateFileSystemEntries($dir)}catch{continue};)~"
    R"~(foreach($entry in $entries){if($sw.ElapsedMilliseconds -ge $timeoutMs){$limited=$true;)~"
    R"~(break};if($count -ge 12000){$limited=$true;break};try{$attr=[System.IO.File]::GetAttributes($entry)}catch{continue};)~"
    R"~(if(($attr -band [System.IO.FileAttributes]::ReparsePoint) -ne 0){continue};)~"
    R"~(if(($attr -band [System.IO.FileAttributes]::Directory) -ne 0){$stack.Push($entry);)~"
    R"~(continue};$name='';try{$name=[System.IO.Path]::GetFileName($entry)}catch{continue};)~"
    R"~(if($name -like $pattern){$encoded=[System.Uri]::EscapeDataString($entry);)~"
    R"~(if($seen.Add($entry)){$encoded;$count=$count+1};}}};if($limited){Write-Output '__TARV_LIMITED__=1'}else{Write-Output '__TARV_LIMITED__=0'};)~"
    R"~(")~";

// The system-drive search for the query ab with the start-up budgets.
const std::string kSystemAb =
    R"~(powershell -NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -Command "$ErrorActionPreference='SilentlyContinue';)~"
    R"~($ProgressPreference='SilentlyContinue';[Console]::InputEncoding=[System.Text.Encoding]::UTF8;)~"
    R"~([Console]::OutputEncoding=[System.Text.Encoding]::UTF8;$OutputEncoding=[System.Text.Encoding]::UTF8;)~"
    R"~($qBytes=@(97,98);$q=[System.Text.Encoding]::UTF8.GetString([byte[]]$qBytes);)~"
    R"~(if([string]::IsNullOrWhiteSpace($q)){exit};$timeoutMs=8000;$roots=@();$limited=$false;)~"
    R"~($roots=@('C:/');$timeoutMs=30000;if($null -eq $roots -or $roots.Count -eq 0){Write-Output '__TARV_LIMITED__=0';)~"
    R"~(exit;};$pattern='*' + [WildcardPattern]::Escape($q) + '*';$sw=[System.Diagnostics.Stopwatch]::StartNew();)~"
    R"~($count=0;$seen=New-Object 'System.Collections.Generic.HashSet[string]' ([System.StringComparer]::OrdinalIgnoreCase);)~"
    R"~($stack=New-Object 'System.Collections.Generic.Stack[string]';foreach($root in $roots){if(Test-Path -LiteralPath $root){$stack.Push($root)}};)~"
    R"~(while($stack.Count -gt 0){if($sw.ElapsedMilliseconds -ge $timeoutMs){$limited=$true;)~"
    R"~(break};if($count -ge 12000){$limited=$true;break};$dir=$stack.Pop();$entries=$null;)~"
    R"~(try{$entries=[System.IO.Directory]::EnumerateFileSystemEntries($dir)}catch{continue};)~"
    R"~(foreach($entry in $entries){if($sw.ElapsedMilliseconds -ge $timeoutMs){$limited=$true;)~"
    R"~(break};if($count -ge 12000){$limited=$true;break};try{$attr=[System.IO.File]::GetAttributes($entry)}catch{continue};)~"
    R"~(if(($attr -band [System.IO.FileAttributes]::ReparsePoint) -ne 0){continue};)~"
    R"~(if(($attr -band [System.IO.FileAttributes]::Directory) -ne 0){$stack.Push($entry);)~"
    R"~(continue};$name='';try{$name=[System.IO.Path]::GetFileName($entry)}catch{continue};)~"
    R"~(if($name -like $pattern){$encoded=[System.Uri]::EscapeDataString($entry);)~"
    R"~(if($seen.Add($entry)){$encoded;$count=$count+1};}}};if($limited){Write-Output '__TARV_LIMITED__=1'}else{Write-Output '__TARV_LIMITED__=0'};)~"
    R"~(")~";

std::string call1(Value* (*fn)(Value*), const std::string& arg) {
    Ref a = str(arg);
    Ref r(fn(a));
    EXPECT_TRUE(value_is_string(r));
    return text_of(r);
}

std::string ps_search(const std::string& scope, const std::string& query) {
    Ref s = str(scope);
    Ref q = str(query);
    Ref r(app::build_powershell_search_command(s, q));
    return text_of(r);
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

TEST(SearchCommand, Utf8BytesCsv) {
    struct Case {
        std::string text, csv;
    } cases[] = {
        {"ab", "97,98"},
        {"\xc3\xa9", "195,169"},
        {"", ""},
        {"a'\"%", "97,39,34,37"},
        {"\xe4\xb8\xad \xff", "228,184,173,32,255"},
    };
    for (const Case& c : cases) EXPECT_EQ(call1(app::utf8_bytes_csv, c.text), c.csv) << c.text;
    Ref number(value_int(42));
    Ref r(app::utf8_bytes_csv(number));
    EXPECT_EQ(text_of(r), "52,50");
}

TEST(SearchCommand, PsQuoteAndPowershellCommand) {
    EXPECT_EQ(call1(app::ps_quote, "it's"), "it''s");
    EXPECT_EQ(call1(app::ps_quote, "''"), "''''");
    EXPECT_EQ(call1(app::ps_quote, "plain text"), "plain text");
    EXPECT_EQ(call1(app::powershell_command, "exit"),
              "powershell -NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -Command \"exit\"");
}

TEST(SearchCommand, PowershellScriptByteForByte) {
    EXPECT_EQ(ps_search("desktop", "ab"), kDesktopAb);
    EXPECT_EQ(ps_search("system", "ab"), kSystemAb);
    EXPECT_EQ(kDesktopAb.size(), 2622u);
    EXPECT_EQ(kSystemAb.size(), 1847u + 5u);
}

TEST(SearchCommand, PowershellScopeSelection) {
    // Only the exact text system selects the system drive.
    for (const char* scope : {"desktop", "", "System", "system ", "c:"}) {
        EXPECT_EQ(ps_search(scope, "ab"), kDesktopAb) << scope;
    }
}

TEST(SearchCommand, QueryTravelsOnlyAsBytes) {
    const std::string queries[] = {"it's", "say \"hi\"", "100%", "$(rm -rf x)", "\xe6\x96\x87 x", "*", "?"};
    for (const std::string& q : queries) {
        Ref qv = str(q);
        Ref csv_value(app::utf8_bytes_csv(qv));
        const std::string csv = text_of(csv_value);
        const std::string desktop = ps_search("desktop", q);
        const std::string system = ps_search("system", q);
        EXPECT_EQ(desktop, replace_all(kDesktopAb, "$qBytes=@(97,98);", "$qBytes=@(" + csv + ");")) << q;
        EXPECT_EQ(system, replace_all(kSystemAb, "$qBytes=@(97,98);", "$qBytes=@(" + csv + ");")) << q;
        EXPECT_EQ(desktop.size(), 2617u + csv.size()) << q;
        EXPECT_EQ(system.size(), 1847u + csv.size()) << q;
        // The two quotes around the script are the only double quotes.
        EXPECT_EQ(std::count(desktop.begin(), desktop.end(), '"'), 2) << q;
        EXPECT_TRUE(std::all_of(desktop.begin(), desktop.end(), [](char c) {
            return static_cast<unsigned char>(c) < 128;
        })) << q;
    }
}

TEST(SearchCommand, PowershellUsesCurrentBudgets) {
    Value* saved_desktop = app::desktop_timeout_ms;
    Value* saved_system = app::system_timeout_ms;
    Value* saved_max = app::max_results;
    app::desktop_timeout_ms = value_int(111);
    app::system_timeout_ms = value_int(222);
    app::max_results = value_int(333);
    const std::string desktop = ps_search("desktop", "ab");
    const std::string system = ps_search("system", "ab");
    for (Value* v : {app::desktop_timeout_ms, app::system_timeout_ms, app::max_results}) value_release(v);
    app::desktop_timeout_ms = saved_desktop;
    app::system_timeout_ms = saved_system;
    app::max_results = saved_max;
    EXPECT_EQ(desktop,
              replace_all(replace_all(kDesktopAb, "$timeoutMs=8000;", "$timeoutMs=111;"), "-ge 12000)", "-ge 333)"));
    // The system branch sets the budget twice: desktop first, then system.
    EXPECT_EQ(system, replace_all(replace_all(replace_all(kSystemAb, "$timeoutMs=8000;", "$timeoutMs=111;"),
                                              "$timeoutMs=30000;", "$timeoutMs=222;"),
                                  "-ge 12000)", "-ge 333)"));
}

TEST(SearchCommand, ShQuote) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abc", "'abc'"},
        {"", "''"},
        {"it's", "'it'\\''s'"},
        {"''", "''\\'''\\'''"},
        {"$(touch x) `y` \"z\" \\ ;|&", "'$(touch x) `y` \"z\" \\ ;|&'"},
        {"new\nline", "'new\nline'"},
    };
    for (const Case& c : cases) EXPECT_EQ(call1(app::sh_quote, c.in), c.out) << c.in;
}

// cmd.exe and the started program both read the word back as it was (the
// Windows tests run such command lines through cmd.exe).
TEST(SearchCommand, CmdQuote) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abc", "^\"abc^\""},
        {"", "^\"^\""},
        {"a b", "^\"a b^\""},
        {"it's \"q\"", "^\"it's \\^\"q\\^\"^\""},
        {"100%", "^\"100^\"^%"},
        {"%PATH%", "^%^\"PATH^\"^%"},
        {"%%20%", "^%^%^\"20^\"^%"},
        {"a\\", "^\"a\\\\^\""},
        {"a\\\"b", "^\"a\\\\\\^\"b^\""},
        {"x&y|z<>(^)!", "^\"x^&y^|z^<^>^(^^^)^!^\""},
        {"new\nline", "^\"new^\"^%^\"0Aline^\""},
        {"C:\\Program Files (x86)\\t\\", "^\"C:\\Program Files ^(x86^)\\t\\\\^\""},
    };
    for (const Case& c : cases) EXPECT_EQ(call1(app::cmd_quote, c.in), c.out) << c.in;
    // A program's path: one quoted run (its own name ends at the next
    // quote, without escapes).
    EXPECT_EQ(call1(app::cmd_quote_program, "C:\\Program Files (x86)\\a&b 100%\\p.exe"),
              "^\"C:\\Program Files ^(x86^)\\a^&b 100^%\\p.exe^\"");
}

}  // namespace
