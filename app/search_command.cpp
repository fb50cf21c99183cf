#include "app/search_command.h"

#include "app/command_line.h"
#include "app/globals.h"
#include "app/support.h"
#include "runtime/handle.h"

namespace app {

namespace {

constexpr const char* kSource = "app/search_command.cpp";

using tarv::FrameScope;
using tarv::Ref;

// script = script + the decimal (display) text of v
void append_value(Ref& script, Value* v) {
    Ref t(value_to_string(v));
    script = value_add(script, t);
}

}  // namespace

Value* utf8_bytes_csv(Value* text_value) {
    FrameScope f(kSource, "utf8_bytes_csv", {text_value});
    f.line(__LINE__);
    Ref s(value_to_string(text_value));
    Ref parts(list_new());
    f.line(__LINE__);
    Ref len(value_len(s));
    int64_t n = value_as_i64(len);
    // Each step takes one character's code as decimal text, so "ab" becomes "97,98". Quotes and
    // spaces in the query thus reach the command line only as digits and commas.
    for (int64_t i = 0; i < n; ++i) {
        f.line(__LINE__);
        Ref start(value_int(i));
        Ref count(value_int(1));
        Ref c(string_substr(s, start, count));
        f.line(__LINE__);
        Ref code(first_char_code(c));
        Ref digits(value_to_string(code));
        Ref kept(list_append(parts, digits));
    }
    f.line(__LINE__);
    Ref sep = text(",");
    return string_join(parts, sep);
}

Value* build_powershell_search_command(Value* scope, Value* query) {
    FrameScope f(kSource, "build_powershell_search_command", {scope, query});
    f.line(__LINE__);
    Ref csv(utf8_bytes_csv(query));
    Ref script = text("");
    // Head, always.
    f.line(__LINE__);
    append_text(script, "$ErrorActionPreference='SilentlyContinue';");
    f.line(__LINE__);
    append_text(script, "$ProgressPreference='SilentlyContinue';");
    f.line(__LINE__);
    append_text(script, "[Console]::InputEncoding=[System.Text.Encoding]::UTF8;");
    f.line(__LINE__);
    append_text(script, "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8;");
    f.line(__LINE__);
    append_text(script, "$OutputEncoding=[System.Text.Encoding]::UTF8;");
    f.line(__LINE__);
    append_text(script, "$qBytes=@(");
    f.line(__LINE__);
    append_value(script, csv);
    f.line(__LINE__);
    append_text(script, ");");
    f.line(__LINE__);
    append_text(script, "$q=[System.Text.Encoding]::UTF8.GetString([byte[]]$qBytes);");
    f.line(__LINE__);
    append_text(script, "if([string]::IsNullOrWhiteSpace($q)){exit};");
    f.line(__LINE__);
    append_text(script, "$timeoutMs=");
    f.line(__LINE__);
    append_value(script, desktop_timeout_ms);
    f.line(__LINE__);
    append_text(script, ";");
    f.line(__LINE__);
    append_text(script, "$roots=@();");
    f.line(__LINE__);
    append_text(script, "$limited=$false;");
    f.line(__LINE__);
    if (equals_text(scope, "system")) {
        f.line(__LINE__);
        append_text(script, "$roots=@('C:/');");
        f.line(__LINE__);
        append_text(script, "$timeoutMs=");
        f.line(__LINE__);
        append_value(script, system_timeout_ms);
        f.line(__LINE__);
        append_text(script, ";");
    } else {
        f.line(__LINE__);
        append_text(script, "$desktop=[Environment]::GetFolderPath('Desktop');");
        f.line(__LINE__);
        append_text(script, "$publicDesktop=[Environment]::GetFolderPath('CommonDesktopDirectory');");
        f.line(__LINE__);
        append_text(script, "if(-not [string]::IsNullOrWhiteSpace($desktop)){ $roots=$roots + @($desktop) };");
        f.line(__LINE__);
        append_text(script,
                    "if(-not [string]::IsNullOrWhiteSpace($publicDesktop)){ $roots=$roots + @($publicDesktop) };");
        f.line(__LINE__);
        append_text(script, "$usersRoot='C:/Users';");
        f.line(__LINE__);
        append_text(script, "if(Test-Path -LiteralPath $usersRoot){");
        f.line(__LINE__);
        append_text(
            script,
            "$roots=$roots + @(Get-ChildItem -LiteralPath $usersRoot -Directory -Force -ErrorAction SilentlyContinue | ");
        f.line(__LINE__);
        append_text(script, "Where-Object { $_.Name -notin @('Default', 'Default User', 'All Users') } | ");
        f.line(__LINE__);
        append_text(script, "ForEach-Object { Join-Path $_.FullName 'Desktop' } | ");
        f.line(__LINE__);
        append_text(script, "Where-Object { Test-Path -LiteralPath $_ });");
        f.line(__LINE__);
        append_text(script, "};");
        f.line(__LINE__);
        append_text(script, "$roots=$roots + @('C:/Users/Public/Desktop');");
        f.line(__LINE__);
        append_text(
            script,
            "$roots=$roots | Select-Object -Unique | Where-Object { -not [string]::IsNullOrWhiteSpace($_) -and (Test-Path -LiteralPath $_) };");
    }
    // Tail, always.
    f.line(__LINE__);
    append_text(script, "if($null -eq $roots -or $roots.Count -eq 0){");
    f.line(__LINE__);
    append_text(script, "Write-Output '__TARV_LIMITED__=0';");
    f.line(__LINE__);
    append_text(script, "exit;");
    f.line(__LINE__);
    append_text(script, "};");
    f.line(__LINE__);
    append_text(script, "$pattern='*' + [WildcardPattern]::Escape($q) + '*';");
    f.line(__LINE__);
    append_text(script, "$sw=[System.Diagnostics.Stopwatch]::StartNew();");
    f.line(__LINE__);
    append_text(script, "$count=0;");
    f.line(__LINE__);
    append_text(
        script,
        "$seen=New-Object 'System.Collections.Generic.HashSet[string]' ([System.StringComparer]::OrdinalIgnoreCase);");
    f.line(__LINE__);
    append_text(script, "$stack=New-Object 'System.Collections.Generic.Stack[string]';");
    f.line(__LINE__);
    append_text(script, "foreach($root in $roots){if(Test-Path -LiteralPath $root){$stack.Push($root)}};");
    f.line(__LINE__);
    append_text(script, "while($stack.Count -gt 0){");
    f.line(__LINE__);
    append_text(script, "if($sw.ElapsedMilliseconds -ge $timeoutMs){$limited=$true;break};");
    f.line(__LINE__);
    append_text(script, "if($count -ge ");
    f.line(__LINE__);
    append_value(script, max_results);
    f.line(__LINE__);
    append_text(script, "){$limited=$true;break};");
    f.line(__LINE__);
    append_text(script, "$dir=$stack.Pop();");
    f.line(__LINE__);
    append_text(script, "$entries=$null;");
    f.line(__LINE__);
    append_text(script, "try{$entries=[System.IO.Directory]::EnumerateFileSystemEntries($dir)}catch{continue};");
    f.line(__LINE__);
    append_text(script, "foreach($entry in $entries){");
    f.line(__LINE__);
    append_text(script, "if($sw.ElapsedMilliseconds -ge $timeoutMs){$limited=$true;break};");
    f.line(__LINE__);
    append_text(script, "if($count -ge ");
    f.line(__LINE__);
    append_value(script, max_results);
    f.line(__LINE__);
    append_text(script, "){$limited=$true;break};");
    f.line(__LINE__);
    append_text(script, "try{$attr=[System.IO.File]::GetAttributes($entry)}catch{continue};");
    f.line(__LINE__);
    append_text(script, "if(($attr -band [System.IO.FileAttributes]::ReparsePoint) -ne 0){continue};");
    f.line(__LINE__);
    append_text(script, "if(($attr -band [System.IO.FileAttributes]::Directory) -ne 0){$stack.Push($entry);continue};");
    f.line(__LINE__);
    append_text(script, "$name='';");
    f.line(__LINE__);
    append_text(script, "try{$name=[System.IO.Path]::GetFileName($entry)}catch{continue};");
    f.line(__LINE__);
    append_text(script, "if($name -like $pattern){");
    f.line(__LINE__);
    append_text(script, "$encoded=[System.Uri]::EscapeDataString($entry);");
    f.line(__LINE__);
    append_text(script, "if($seen.Add($entry)){$encoded;$count=$count+1};");
    f.line(__LINE__);
    append_text(script, "}");
    f.line(__LINE__);
    append_text(script, "}");
    f.line(__LINE__);
    append_text(script, "};");
    f.line(__LINE__);
    append_text(script, "if($limited){Write-Output '__TARV_LIMITED__=1'}else{Write-Output '__TARV_LIMITED__=0'};");
    f.line(__LINE__);
    return powershell_command(script);
}

Value* build_helper_search_command(Value* helper_path, Value* scope, Value* query) {
    FrameScope f(kSource, "build_helper_search_command", {helper_path, scope, query});
    f.line(__LINE__);
    Ref csv(utf8_bytes_csv(query));
    f.line(__LINE__);
    // Any scope other than "system" is searched as "desktop", so the caller's own scope text never
    // enters the command. The same flag picks the budget, which keeps the scope word and its
    // timeout matched.
    bool system = equals_text(scope, "system");
    Ref scope_word = text(system ? "system" : "desktop");
    Value* budget = system ? system_timeout_ms : desktop_timeout_ms;
    f.line(__LINE__);
    Ref budget_text(value_to_string(budget));
    Ref cap_text(value_to_string(max_results));
    Ref subcommand = text("search");
    f.line(__LINE__);
    return helper_command(helper_path, {subcommand, scope_word, csv, budget_text, cap_text});
}

Value* build_search_command(Value* scope, Value* query) {
    FrameScope f(kSource, "build_search_command", {scope, query});
    f.line(__LINE__);
    Ref helper(helper_program_path());
    f.line(__LINE__);
    return build_helper_search_command(helper, scope, query);
}

bool search_program_missing(int exit_code) { return program_not_started(exit_code); }
const char* missing_search_program_text() { return "找不到搜索程序 tarvvovad-helper，请重新安装。"; }

}  // namespace app
