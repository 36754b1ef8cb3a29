{ Encrypts or decrypts one text through the Pascal unit, for the check that
  every binding reads the others' cipher texts:
    cipher_tool encrypt PLAIN KEY   prints the cipher text
    cipher_tool decrypt CIPHER KEY  prints the plain text
  and, for the check that the unit states the header's facts,
    cipher_tool facts               prints its codes and sizes
  and, for the output-safety table,
    cipher_tool encrypt-file|decrypt-file INPUT OUTPUT KEY [force]
      exit status 1 after a failure, with "failed CODE ERRNO" and the
      message on standard error
    cipher_tool decrypt-code CIPHER_HEX KEY strict|lenient
      decrypts the UTF-8 text written in hexadecimal, given as a
      UnicodeString, and prints "result CODE"
  Texts, keys and paths are the arguments' bytes, on Windows their UTF-8
  (the arguments as the system holds them, in UTF-16, not the ANSI code
  page's copy), and what it prints is UTF-8 there too. }
program cipher_tool;

{$MODE DELPHI}

uses
  {$IFDEF MSWINDOWS}Windows,{$ENDIF} SysUtils, korin_encrypt;

{$IFDEF MSWINDOWS}
function CommandLineToArgvW(CommandLine: PWideChar; out Count: Integer): PPWideChar; stdcall;
  external 'shell32.dll' name 'CommandLineToArgvW';
{$ENDIF}

{ Argument I: on Windows its UTF-8, tagged so, elsewhere its bytes. }
function Arg(I: Integer): RawByteString;
{$IFDEF MSWINDOWS}
var
  Arguments: PPWideChar;
  Count: Integer;
begin
  Result := '';
  Arguments := CommandLineToArgvW(GetCommandLineW, Count);
  if Arguments = nil then
    RaiseLastOSError;
  try
    if I < Count then
      Result := UTF8Encode(UnicodeString(Arguments[I]));
  finally
    LocalFree(HLOCAL(Arguments));
  end;
  SetCodePage(Result, CP_UTF8, False);
end;
{$ELSE}
begin
  Result := ParamStr(I);
end;
{$ENDIF}

procedure RunFile(Decrypt: Boolean);
var
  Force: Boolean;
begin
  Force := (ParamCount = 5) and (ParamStr(5) = 'force');
  try
    if Decrypt then
      KorinDecryptFile(Arg(2), Arg(3), Arg(4), Force)
    else
      KorinEncryptFile(Arg(2), Arg(3), Arg(4), Force);
  except
    on Error: EKorinFileError do
    begin
      WriteLn(ErrOutput, 'failed ', Error.Code, ' ', Error.OSErrorCode);
      WriteLn(ErrOutput, Error.Message);
      ExitCode := 1;
    end;
    on Error: EKorinError do
    begin
      WriteLn(ErrOutput, 'failed ', Error.Code, ' 0');
      WriteLn(ErrOutput, Error.Message);
      ExitCode := 1;
    end;
  end;
end;

{ The bytes written in hexadecimal in Hex. }
function FromHex(const Hex: string): RawByteString;
var
  I: Integer;
begin
  SetLength(Result, Length(Hex) div 2);
  for I := 1 to Length(Result) do
    Result[I] := AnsiChar(StrToInt('$' + Copy(Hex, 2 * I - 1, 2)));
end;

procedure DecryptCode;
var
  Code: LongInt;
begin
  Code := 0;
  try
    KorinDecryptText(UTF8Decode(FromHex(ParamStr(2))), UTF8Decode(Arg(3)), CP_UTF8,
      ParamStr(4) = 'lenient');
  except
    on Error: EKorinError do
      Code := Error.Code;
  end;
  WriteLn('result ', Code);
end;

procedure PrintFacts;
var
  N: Integer;
begin
  WriteLn('OK ', KORIN_OK);
  WriteLn('ENCRYPT_KEY_TOO_SHORT ', KORIN_ENCRYPT_KEY_TOO_SHORT);
  WriteLn('ENCRYPT_PLAIN_EMPTY ', KORIN_ENCRYPT_PLAIN_EMPTY);
  WriteLn('DECRYPT_KEY_TOO_SHORT ', KORIN_DECRYPT_KEY_TOO_SHORT);
  WriteLn('DECRYPT_CIPHER_EMPTY ', KORIN_DECRYPT_CIPHER_EMPTY);
  WriteLn('DECRYPT_CHECKSUM_MISMATCH ', KORIN_DECRYPT_CHECKSUM_MISMATCH);
  WriteLn('COMPARE_DIFFERENT ', KORIN_COMPARE_DIFFERENT);
  WriteLn('FILE_INPUT_FAILED ', KORIN_FILE_INPUT_FAILED);
  WriteLn('FILE_OUTPUT_FAILED ', KORIN_FILE_OUTPUT_FAILED);
  WriteLn('FILE_KEY_TOO_SHORT ', KORIN_FILE_KEY_TOO_SHORT);
  WriteLn('FILE_CHECKSUM_MISMATCH ', KORIN_FILE_CHECKSUM_MISMATCH);
  WriteLn('EMBEDDED_NUL ', KORIN_EMBEDDED_NUL);
  WriteLn('NUL_IN_PATH ', KORIN_NUL_IN_PATH);
  WriteLn('NOT_A_CIPHER_TEXT ', KORIN_NOT_A_CIPHER_TEXT);
  WriteLn('MIN_KEY_LENGTH ', KORIN_MIN_KEY_LENGTH);
  WriteLn('RESULT_TEXT_SIZE ', KORIN_RESULT_TEXT_SIZE);
  WriteLn('VERSION_TEXT_SIZE ', KORIN_VERSION_TEXT_SIZE);
  Write('CIPHER_TEXT_SIZE');
  for N := 0 to 300 do
    Write(' ', KorinCipherTextSize(N));
  WriteLn;
  Write('PLAIN_TEXT_SIZE');
  for N := 0 to 300 do
    Write(' ', KorinPlainTextSize(N));
  WriteLn;
end;

begin
{$IFDEF MSWINDOWS}
  SetTextCodePage(Output, CP_UTF8);
  SetTextCodePage(ErrOutput, CP_UTF8);
{$ENDIF}
  try
    if (ParamCount = 1) and (ParamStr(1) = 'facts') then
      PrintFacts
    else if (ParamCount = 3) and (ParamStr(1) = 'encrypt') then
      WriteLn(KorinEncryptText(Arg(2), Arg(3)))
    else if (ParamCount = 3) and (ParamStr(1) = 'decrypt') then
      WriteLn(KorinDecryptText(Arg(2), Arg(3)))
    else if ((ParamCount = 4) or (ParamCount = 5) and (ParamStr(5) = 'force')) and
      ((ParamStr(1) = 'encrypt-file') or (ParamStr(1) = 'decrypt-file')) then
      RunFile(ParamStr(1) = 'decrypt-file')
    else if (ParamCount = 4) and (ParamStr(1) = 'decrypt-code') and
      ((ParamStr(4) = 'strict') or (ParamStr(4) = 'lenient')) then
      DecryptCode
    else
    begin
      WriteLn(ErrOutput, 'usage: cipher_tool encrypt|decrypt TEXT KEY | facts');
      WriteLn(ErrOutput, '       cipher_tool encrypt-file|decrypt-file INPUT OUTPUT KEY [force]');
      WriteLn(ErrOutput, '       cipher_tool decrypt-code CIPHER_HEX KEY strict|lenient');
      ExitCode := 2;
    end;
  except
    on Error: EKorinError do
    begin
      WriteLn(ErrOutput, Error.Message);
      ExitCode := 1;
    end;
    on Error: Exception do
    begin
      WriteLn(ErrOutput, Error.ClassName, ': ', Error.Message);
      ExitCode := 1;
    end;
  end;
end.
