{ korin_encrypt for Delphi and Free Pascal: the eleven imports of the library
  as a Delphi host declares them, and wrappers over AnsiString that raise
  EKorinError on failure.

  The imports are bound when the program starts, by the system's loader:
  korin_encrypt.dll next to the program or on the DLL search path on Windows,
  libkorin_encrypt on the library path elsewhere. On 32-bit Windows the text
  family (the names beginning with "p") is stdcall, everything else cdecl.

  The AnsiString (RawByteString) functions pass keys and texts to the library
  byte for byte, in whatever code page the host stores them; a decrypted text
  is tagged with the key's code page. The UnicodeString overloads encode key
  and texts in one named code page (UTF-8 unless told), and raise
  EEncodingError for a character it cannot hold instead of replacing it.
  The format is a legacy obfuscation, not modern cryptography. }
unit korin_encrypt;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
{$IFDEF MSWINDOWS}{$IFNDEF WIN64}{$DEFINE KORIN_TEXT_STDCALL}{$ENDIF}{$ENDIF}

interface

uses
  SysUtils;

{$IFNDEF FPC}
type
  { Free Pascal's name for a code page number. }
  TSystemCodePage = Word;
{$ENDIF}

const
  KorinLibrary = {$IFDEF MSWINDOWS}'korin_encrypt.dll'{$ELSE}'korin_encrypt'{$ENDIF};

  { Result codes. A value's meaning depends on the operation. }
  KORIN_OK = 0;
  KORIN_ENCRYPT_KEY_TOO_SHORT = -3;
  KORIN_ENCRYPT_PLAIN_EMPTY = -4;
  KORIN_DECRYPT_KEY_TOO_SHORT = -1;
  KORIN_DECRYPT_CIPHER_EMPTY = -2;
  KORIN_DECRYPT_CHECKSUM_MISMATCH = -6;
  KORIN_COMPARE_DIFFERENT = -5;
  KORIN_FILE_INPUT_FAILED = -1;
  KORIN_FILE_OUTPUT_FAILED = -2;
  KORIN_FILE_KEY_TOO_SHORT = -3;
  KORIN_FILE_CHECKSUM_MISMATCH = -6;
  { Codes of EKorinError that are not the library's (its own are -1 to -6):
    a key or text holding a NUL byte, which the library would take as the end
    of the string; a path holding one; and a cipher text that is not 6 + 2n
    hexadecimal digits, refused before the library sees it. }
  KORIN_EMBEDDED_NUL = 100;
  KORIN_NUL_IN_PATH = 101;
  KORIN_NOT_A_CIPHER_TEXT = 102;

  { Sizes. }
  KORIN_MIN_KEY_LENGTH = 5;
  KORIN_RESULT_TEXT_SIZE = 3;
  KORIN_VERSION_TEXT_SIZE = 20;

  { The longest plain text whose cipher text and terminator fit the library's
    32-bit sizes: KorinCipherTextSize of it is High(LongInt). }
  KORIN_MAX_PLAIN_LENGTH = 1073741820;

{ Bytes the output of encrypt needs for a plain text of N bytes. }
function KorinCipherTextSize(N: Int64): Int64;
{ Bytes the output of decrypt needs for a cipher text of L characters. }
function KorinPlainTextSize(L: Int64): Int64;

{ Integer family: returns the result code and also stores it in Code. }
function encrypt(Plain, Output, Key: PAnsiChar; var Code: LongInt): LongInt;
  cdecl; external KorinLibrary;
function decrypt(Cipher, Output, Key: PAnsiChar; var Code: LongInt): LongInt;
  cdecl; external KorinLibrary;
function compare(Cipher, Plain, Key: PAnsiChar; var Code: LongInt): LongInt;
  cdecl; external KorinLibrary;
function encryptf(InputPath, OutputPath, Key: PAnsiChar; var Code: LongInt): LongInt;
  cdecl; external KorinLibrary;
function decryptf(InputPath, OutputPath, Key: PAnsiChar; var Code: LongInt): LongInt;
  cdecl; external KorinLibrary;
procedure encrypt_version(Destination: PAnsiChar);
  cdecl; external KorinLibrary;

{ Text family: writes the result code as text ('0', '-1' ... '-6') into
  ResultText, which must hold KORIN_RESULT_TEXT_SIZE bytes. }
procedure pencrypt(Plain, Output, Key, ResultText: PAnsiChar);
  {$IFDEF KORIN_TEXT_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external KorinLibrary;
procedure pdecrypt(Cipher, Output, Key, ResultText: PAnsiChar);
  {$IFDEF KORIN_TEXT_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external KorinLibrary;
procedure pcompare(Cipher, Plain, Key, ResultText: PAnsiChar);
  {$IFDEF KORIN_TEXT_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external KorinLibrary;
procedure pencryptf(InputPath, OutputPath, Key, ResultText: PAnsiChar);
  {$IFDEF KORIN_TEXT_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external KorinLibrary;
procedure pdecryptf(InputPath, OutputPath, Key, ResultText: PAnsiChar);
  {$IFDEF KORIN_TEXT_STDCALL}stdcall{$ELSE}cdecl{$ENDIF}; external KorinLibrary;

type
  { A failed operation: Operation names it ('encrypt', 'decrypt', 'compare',
    'encrypt_file', 'decrypt_file'), Code is the library's result code or one
    of the codes above, Reason says more where there is more to say (why a
    text is not a cipher text). }
  EKorinError = class(Exception)
  private
    FOperation: string;
    FCode: LongInt;
    FReason: string;
  public
    constructor Create(const AOperation: string; ACode: LongInt);
    constructor CreateReason(const AOperation: string; ACode: LongInt; const AReason: string);
    property Operation: string read FOperation;
    property Code: LongInt read FCode;
    property Reason: string read FReason;
  end;

  { A file operation that failed because of the operating system: FileName is
    the file at fault, OSErrorCode the system's error number (ENOENT, EACCES,
    EISDIR, ENOSPC ...), and the message says both. Code is the library's
    KORIN_FILE_INPUT_FAILED or KORIN_FILE_OUTPUT_FAILED. }
  EKorinFileError = class(EKorinError)
  private
    FFileName: RawByteString;
    FOSErrorCode: LongInt;
  public
    constructor CreateOS(const AOperation: string; ACode: LongInt; const AFileName: RawByteString;
      AOSErrorCode: LongInt);
    property FileName: RawByteString read FFileName;
    property OSErrorCode: LongInt read FOSErrorCode;
  end;

{ The message of Operation's table for Code ('' where it has none), as the
  exceptions say it, without a reason. }
function KorinMessage(const Operation: string; Code: LongInt): string;

{ The cipher text of Plain: 6 + 2n lowercase hexadecimal digits. A text longer
  than KORIN_MAX_PLAIN_LENGTH bytes raises EArgumentOutOfRangeException. }
function KorinEncryptText(const Plain, Key: RawByteString): RawByteString; overload;
function KorinEncryptText(const Plain, Key: UnicodeString;
  CodePage: TSystemCodePage = CP_UTF8): UnicodeString; overload;
{ The text that Cipher holds. Bytes that decode to zero are not part of it.
  White space around Cipher is dropped; then anything but 6 + 2n hexadecimal
  digits raises KORIN_NOT_A_CIPHER_TEXT with the reason, unless Lenient, which
  leaves it to the library's own reading of the fields. }
function KorinDecryptText(const Cipher, Key: RawByteString;
  Lenient: Boolean = False): RawByteString; overload;
function KorinDecryptText(const Cipher, Key: UnicodeString; CodePage: TSystemCodePage = CP_UTF8;
  Lenient: Boolean = False): UnicodeString; overload;
{ Whether Cipher holds Plain, ignoring the case of ASCII letters. A wrong key
  or a damaged cipher text raises EKorinError rather than answering False;
  Cipher is checked as by KorinDecryptText. }
function KorinMatches(const Cipher, Plain, Key: RawByteString;
  Lenient: Boolean = False): Boolean; overload;
function KorinMatches(const Cipher, Plain, Key: UnicodeString; CodePage: TSystemCodePage = CP_UTF8;
  Lenient: Boolean = False): Boolean; overload;
{ Encrypts the file Input into the cipher-text file Output, and decrypts the
  cipher-text file Input into Output. A regular Output is written as an
  unnamed file in its folder (or an exclusive temporary file where the system
  has none) and put in place only when complete, so after any failure Output
  is as it was and no temporary file remains. A replaced Output of the
  caller's keeps its permissions (never setuid, setgid or sticky); a new one
  gets 0600 when decrypted, 0666 less the umask when encrypted. A pipe or
  device Output is written directly. A failure the system explains raises
  EKorinFileError. }
procedure KorinEncryptFile(const Input, Output, Key: RawByteString); overload;
procedure KorinEncryptFile(const Input, Output: RawByteString; const Key: UnicodeString;
  CodePage: TSystemCodePage = CP_UTF8); overload;
procedure KorinDecryptFile(const Input, Output, Key: RawByteString); overload;
procedure KorinDecryptFile(const Input, Output: RawByteString; const Key: UnicodeString;
  CodePage: TSystemCodePage = CP_UTF8); overload;
{ The library's version text. }
function KorinVersion: AnsiString;

implementation

uses
{$IFDEF MSWINDOWS}
  Windows;
{$ELSE}
  BaseUnix, Unix, UnixType;
{$ENDIF}

{$IFNDEF FPC}
type
  QWord = UInt64;
  PtrUInt = NativeUInt;

function GetProcessID: Cardinal;
begin
  Result := GetCurrentProcessId;
end;
{$ENDIF}

const
  OperationEncrypt = 'encrypt';
  OperationDecrypt = 'decrypt';
  OperationCompare = 'compare';
  OperationEncryptFile = 'encrypt_file';
  OperationDecryptFile = 'decrypt_file';

  WhiteSpace = [' ', #9, #10, #11, #12, #13];
  HexDigits = ['0'..'9', 'a'..'f', 'A'..'F'];

function KorinCipherTextSize(N: Int64): Int64;
begin
  Result := 6 + 2 * N + 1;
end;

function KorinPlainTextSize(L: Int64): Int64;
begin
  if L < 7 then
    Result := 1
  else
    Result := (L - 5) div 2 + 1;
end;

{ The result messages: the C++ API's table, which the build writes into
  korin_encrypt_messages.inc (shipped beside this unit). }
{$I korin_encrypt_messages.inc}

function FindMessage(const Operation: string; Code: LongInt): string;
var
  I: Integer;
begin
  Result := '';
  for I := Low(KorinMessageRows) to High(KorinMessageRows) do
    if (KorinMessageRows[I].Code = Code) and (KorinMessageRows[I].Operation = Operation) then
    begin
      Result := KorinMessageRows[I].Text;
      Exit;
    end;
end;

function KorinMessage(const Operation: string; Code: LongInt): string;
begin
  { A key or text holding a NUL byte reads the same whatever the operation. }
  if Code = KORIN_EMBEDDED_NUL then
    Result := FindMessage(OperationEncrypt, Code)
  else
    Result := FindMessage(Operation, Code);
end;

function FailureText(const Operation: string; Code: LongInt): string;
begin
  Result := KorinMessage(Operation, Code);
  if Result = '' then
    Result := KorinMessageUnexpected;
end;

constructor EKorinError.Create(const AOperation: string; ACode: LongInt);
begin
  inherited CreateFmt('%s: %s (%d)', [AOperation, FailureText(AOperation, ACode), ACode]);
  FOperation := AOperation;
  FCode := ACode;
end;

constructor EKorinError.CreateReason(const AOperation: string; ACode: LongInt;
  const AReason: string);
begin
  inherited CreateFmt('%s: %s: %s (%d)', [AOperation, FailureText(AOperation, ACode), AReason, ACode]);
  FOperation := AOperation;
  FCode := ACode;
  FReason := AReason;
end;

constructor EKorinFileError.CreateOS(const AOperation: string; ACode: LongInt;
  const AFileName: RawByteString; AOSErrorCode: LongInt);
var
  Action: string;
begin
  if ACode = KORIN_FILE_INPUT_FAILED then
    Action := 'read'
  else
    Action := 'write';
  inherited CreateFmt('%s: cannot %s ''%s'': %s (%d)',
    [AOperation, Action, AFileName, SysErrorMessage(AOSErrorCode), ACode]);
  FOperation := AOperation;
  FCode := ACode;
  FReason := SysErrorMessage(AOSErrorCode);
  FFileName := AFileName;
  FOSErrorCode := AOSErrorCode;
end;

procedure Check(const Operation: string; Code: LongInt);
begin
  if Code <> KORIN_OK then
    raise EKorinError.Create(Operation, Code);
end;

{ Refuses an argument that the library would cut short at a NUL byte. }
procedure RefuseNul(const Operation: string; const Values: array of RawByteString;
  Code: LongInt = KORIN_EMBEDDED_NUL);
var
  I: Integer;
begin
  for I := Low(Values) to High(Values) do
    if Pos(AnsiChar(#0), Values[I]) > 0 then
      raise EKorinError.Create(Operation, Code);
end;

{ Cuts Text at the terminator the library wrote into it. }
procedure CutAtTerminator(var Text: RawByteString);
begin
  SetLength(Text, StrLen(PAnsiChar(Text)));
end;

{ A buffer of Size bytes: the string's own terminator is the last of them. }
function OutputBuffer(const Operation: string; Size: Int64): RawByteString;
begin
  if Size > High(LongInt) then
    raise EArgumentOutOfRangeException.CreateFmt(
      '%s: the result would need %d bytes, more than the library''s limit of %d',
      [Operation, Size, High(LongInt)]);
  SetLength(Result, Size - 1);
  if Size > 1 then
    FillChar(Result[1], Size - 1, 0);
end;

{ Cipher without the white space around it. }
function TrimWhiteSpace(const Cipher: RawByteString): RawByteString;
var
  First, Last: Integer;
begin
  First := 1;
  Last := Length(Cipher);
  while (First <= Last) and (Cipher[First] in WhiteSpace) do
    Inc(First);
  while (Last >= First) and (Cipher[Last] in WhiteSpace) do
    Dec(Last);
  Result := Copy(Cipher, First, Last - First + 1);
end;

{ Why Cipher (trimmed) is not 6 + 2n hexadecimal digits, or '' if it is or
  is empty. The first character that is not a digit wins. }
function CipherTextFault(const Cipher: RawByteString): string;
var
  I: Integer;
  Shown: string;
begin
  Result := '';
  for I := 1 to Length(Cipher) do
    if not (Cipher[I] in HexDigits) then
    begin
      if (Cipher[I] > ' ') and (Cipher[I] < #$7F) then
        Shown := '''' + Cipher[I] + ''''
      else
        Shown := 'byte 0x' + LowerCase(IntToHex(Ord(Cipher[I]), 2));
      Exit(Format('character %d (%s) is not a hexadecimal digit', [I, Shown]));
    end;
  if Length(Cipher) = 0 then
    Exit;
  if Length(Cipher) < 6 then
    Result := 'it is shorter than six characters'
  else if Odd(Length(Cipher)) then
    Result := 'it has an odd number of characters';
end;

{ Cipher trimmed, and checked unless Lenient. }
function CheckedCipher(const Operation: string; const Cipher: RawByteString;
  Lenient: Boolean): RawByteString;
var
  Fault: string;
begin
  Result := TrimWhiteSpace(Cipher);
  if not Lenient then
  begin
    Fault := CipherTextFault(Result);
    if Fault <> '' then
      raise EKorinError.CreateReason(Operation, KORIN_NOT_A_CIPHER_TEXT, Fault);
  end;
end;

{ Code pages. Windows-1252 and ISO-8859-1 are converted here, UTF-8 too, all
  strictly; other code pages go through the RTL's widestring manager and are
  refused where converting back does not give the text again. }

const
  CP_LATIN1 = 28591;
  { Windows-1252's characters for the bytes $80 to $9F; 0 where it has none. }
  Windows1252High: array[$80..$9F] of Word = (
    $20AC, 0, $201A, $0192, $201E, $2026, $2020, $2021,
    $02C6, $2030, $0160, $2039, $0152, 0, $017D, 0,
    0, $2018, $2019, $201C, $201D, $2022, $2013, $2014,
    $02DC, $2122, $0161, $203A, $0153, 0, $017E, $0178);

function CodePageError(const Operation, What: string; Position: Integer;
  CodePage: TSystemCodePage): EEncodingError;
begin
  Result := EEncodingError.CreateFmt('%s: the %s holds a character (character %d) that code page %d cannot hold',
    [Operation, What, Position, CodePage]);
end;

function DecodeError(const Operation: string; Position: Integer;
  CodePage: TSystemCodePage): EEncodingError;
begin
  Result := EEncodingError.CreateFmt('%s: the decrypted text is not in code page %d (byte %d)',
    [Operation, CodePage, Position]);
end;

function Decode(const Operation: string; const Bytes: RawByteString;
  CodePage: TSystemCodePage): UnicodeString; forward;

function SameBytes(const A, B: RawByteString): Boolean;
begin
  Result := (Length(A) = Length(B)) and ((A = '') or CompareMem(Pointer(A), Pointer(B), Length(A)));
end;

function IsUtf8(CodePage: TSystemCodePage): Boolean;
begin
  Result := (CodePage = CP_UTF8) or ((CodePage = CP_ACP) and (DefaultSystemCodePage = CP_UTF8));
end;

{ Text in CodePage, or EEncodingError naming What if a character does not fit. }
function Encode(const Operation, What: string; const Text: UnicodeString;
  CodePage: TSystemCodePage): RawByteString;
var
  I, Count: Integer;
  C, Trail: Cardinal;
  B: Integer;
  Back: UnicodeString;
  Utf8, Again: RawByteString;
  Found: Boolean;

  procedure Add(Value: Cardinal);
  begin
    Inc(Count);
    if Count > Length(Result) then
      SetLength(Result, 2 * Count + 16);
    Result[Count] := AnsiChar(Value);
  end;

begin
  Result := '';
  Count := 0;
  if IsUtf8(CodePage) then
  begin
    SetLength(Result, Length(Text));
    I := 1;
    while I <= Length(Text) do
    begin
      C := Ord(Text[I]);
      if (C >= $D800) and (C <= $DFFF) then
      begin
        if (C > $DBFF) or (I = Length(Text)) then
          raise CodePageError(Operation, What, I, CodePage);
        Trail := Ord(Text[I + 1]);
        if (Trail < $DC00) or (Trail > $DFFF) then
          raise CodePageError(Operation, What, I, CodePage);
        C := $10000 + ((C - $D800) shl 10) + (Trail - $DC00);
        Inc(I);
      end;
      if C < $80 then
        Add(C)
      else if C < $800 then
      begin
        Add($C0 or (C shr 6));
        Add($80 or (C and $3F));
      end
      else if C < $10000 then
      begin
        Add($E0 or (C shr 12));
        Add($80 or ((C shr 6) and $3F));
        Add($80 or (C and $3F));
      end
      else
      begin
        Add($F0 or (C shr 18));
        Add($80 or ((C shr 12) and $3F));
        Add($80 or ((C shr 6) and $3F));
        Add($80 or (C and $3F));
      end;
      Inc(I);
    end;
    SetLength(Result, Count);
    SetCodePage(Result, CP_UTF8, False);
  end
  else if (CodePage = 1252) or (CodePage = CP_LATIN1) then
  begin
    SetLength(Result, Length(Text));
    for I := 1 to Length(Text) do
    begin
      C := Ord(Text[I]);
      Found := (C < $80) or (C >= $A0) and (C <= $FF) or (CodePage = CP_LATIN1) and (C <= $FF);
      if Found then
        Result[I] := AnsiChar(C)
      else
      begin
        for B := Low(Windows1252High) to High(Windows1252High) do
          if (CodePage = 1252) and (Windows1252High[B] = C) then
          begin
            Result[I] := AnsiChar(B);
            Found := True;
          end;
        if not Found then
          raise CodePageError(Operation, What, I, CodePage);
      end;
    end;
    SetCodePage(Result, CodePage, False);
  end
  else if Text <> '' then
  begin
    { Through the RTL from strict UTF-8, and back to see that nothing was
      replaced on the way. }
    Utf8 := Encode(Operation, What, Text, CP_UTF8);
    Result := Utf8;
    SetCodePage(Result, CodePage, True);
    Again := Result;
    SetCodePage(Again, CP_UTF8, True);
    if not SameBytes(Again, Utf8) then
    begin
      Back := Decode(Operation, Again, CP_UTF8);
      I := 1;
      while (I <= Length(Back)) and (I <= Length(Text)) and (Back[I] = Text[I]) do
        Inc(I);
      raise CodePageError(Operation, What, I, CodePage);
    end;
  end;
end;

{ Bytes decoded from CodePage, or EEncodingError where they are not a text of it. }
function Decode(const Operation: string; const Bytes: RawByteString;
  CodePage: TSystemCodePage): UnicodeString;
var
  I, Count, Extra, J: Integer;
  B, C, Least: Cardinal;
  Raw, Utf8, Again: RawByteString;

  procedure Add(Value: Cardinal);
  begin
    Inc(Count);
    Result[Count] := WideChar(Value);
  end;

begin
  Result := '';
  Count := 0;
  if IsUtf8(CodePage) then
  begin
    SetLength(Result, Length(Bytes));
    I := 1;
    while I <= Length(Bytes) do
    begin
      B := Ord(Bytes[I]);
      if B < $80 then
      begin
        Extra := 0;
        C := B;
        Least := 0;
      end
      else if (B >= $C2) and (B <= $DF) then
      begin
        Extra := 1;
        C := B and $1F;
        Least := $80;
      end
      else if (B >= $E0) and (B <= $EF) then
      begin
        Extra := 2;
        C := B and $0F;
        Least := $800;
      end
      else if (B >= $F0) and (B <= $F4) then
      begin
        Extra := 3;
        C := B and $07;
        Least := $10000;
      end
      else
        raise DecodeError(Operation, I, CodePage);
      if I + Extra > Length(Bytes) then
        raise DecodeError(Operation, I, CodePage);
      for J := 1 to Extra do
      begin
        B := Ord(Bytes[I + J]);
        if (B and $C0) <> $80 then
          raise DecodeError(Operation, I, CodePage);
        C := (C shl 6) or (B and $3F);
      end;
      if (C < Least) or (C > $10FFFF) or ((C >= $D800) and (C <= $DFFF)) then
        raise DecodeError(Operation, I, CodePage);
      if C >= $10000 then
      begin
        Add($D800 + ((C - $10000) shr 10));
        Add($DC00 + ((C - $10000) and $3FF));
      end
      else
        Add(C);
      Inc(I, Extra + 1);
    end;
    SetLength(Result, Count);
  end
  else if (CodePage = 1252) or (CodePage = CP_LATIN1) then
  begin
    SetLength(Result, Length(Bytes));
    for I := 1 to Length(Bytes) do
    begin
      C := Ord(Bytes[I]);
      if (CodePage = 1252) and (C >= $80) and (C <= $9F) then
      begin
        C := Windows1252High[C];
        if C = 0 then
          raise DecodeError(Operation, I, CodePage);
      end;
      Result[I] := WideChar(C);
    end;
  end
  else if Bytes <> '' then
  begin
    Raw := Bytes;
    SetCodePage(Raw, CodePage, False);
    Utf8 := Raw;
    SetCodePage(Utf8, CP_UTF8, True);
    Again := Utf8;
    SetCodePage(Again, CodePage, True);
    if not SameBytes(Again, Raw) then
      raise DecodeError(Operation, 1, CodePage);
    Result := Decode(Operation, Utf8, CP_UTF8);
  end;
end;

{ A cipher text given as a UnicodeString, trimmed: only ASCII characters can
  be part of one, so anything else is refused here rather than cut to a byte,
  unless (when not Lenient) a character before it already is not a digit. }
function CipherBytes(const Operation: string; const Cipher: UnicodeString;
  Lenient: Boolean): RawByteString;
var
  I, First, Last: Integer;
  C: Cardinal;
begin
  First := 1;
  Last := Length(Cipher);
  while (First <= Last) and (Cipher[First] < #$80) and (AnsiChar(Cipher[First]) in WhiteSpace) do
    Inc(First);
  while (Last >= First) and (Cipher[Last] < #$80) and (AnsiChar(Cipher[Last]) in WhiteSpace) do
    Dec(Last);
  for I := First to Last do
    if Ord(Cipher[I]) > $7F then
    begin
      C := Ord(Cipher[I]);
      if (C >= $D800) and (C <= $DBFF) and (I < Last) and (Ord(Cipher[I + 1]) >= $DC00) and
        (Ord(Cipher[I + 1]) <= $DFFF) then
        C := $10000 + ((C - $D800) shl 10) + (Ord(Cipher[I + 1]) - $DC00);
      raise EKorinError.CreateReason(Operation, KORIN_NOT_A_CIPHER_TEXT,
        Format('character %d (U+%.4X) is not a hexadecimal digit', [I - First + 1, C]));
    end
    else if not Lenient and not (AnsiChar(Cipher[I]) in HexDigits) then
      Break;
  SetLength(Result, Last - First + 1);
  for I := First to Last do
    if Ord(Cipher[I]) > $7F then
      Result[I - First + 1] := #$80
    else
      Result[I - First + 1] := AnsiChar(Cipher[I]);
end;

{ Texts. }

function KorinEncryptText(const Plain, Key: RawByteString): RawByteString;
var
  Code: LongInt;
begin
  Result := OutputBuffer(OperationEncrypt, KorinCipherTextSize(Length(Plain)));
  RefuseNul(OperationEncrypt, [Plain, Key]);
  Check(OperationEncrypt, encrypt(PAnsiChar(Plain), PAnsiChar(Result), PAnsiChar(Key), Code));
  CutAtTerminator(Result);
end;

function KorinEncryptText(const Plain, Key: UnicodeString; CodePage: TSystemCodePage): UnicodeString;
begin
  Result := UnicodeString(KorinEncryptText(Encode(OperationEncrypt, 'plain text', Plain, CodePage),
    Encode(OperationEncrypt, 'key', Key, CodePage)));
end;

{ Decrypts the trimmed, checked cipher text. }
function DecryptBytes(const Cipher, Key: RawByteString): RawByteString;
var
  Code: LongInt;
begin
  RefuseNul(OperationDecrypt, [Cipher, Key]);
  Result := OutputBuffer(OperationDecrypt, KorinPlainTextSize(Length(Cipher)));
  Check(OperationDecrypt, decrypt(PAnsiChar(Cipher), PAnsiChar(Result), PAnsiChar(Key), Code));
  CutAtTerminator(Result);
end;

function KorinDecryptText(const Cipher, Key: RawByteString; Lenient: Boolean): RawByteString;
begin
  Result := DecryptBytes(CheckedCipher(OperationDecrypt, Cipher, Lenient), Key);
  SetCodePage(Result, StringCodePage(Key), False);
end;

function KorinDecryptText(const Cipher, Key: UnicodeString; CodePage: TSystemCodePage;
  Lenient: Boolean): UnicodeString;
var
  Bytes: RawByteString;
begin
  Bytes := CheckedCipher(OperationDecrypt, CipherBytes(OperationDecrypt, Cipher, Lenient), Lenient);
  Result := Decode(OperationDecrypt, DecryptBytes(Bytes, Encode(OperationDecrypt, 'key', Key, CodePage)),
    CodePage);
end;

{ Compares the trimmed, checked cipher text. }
function CompareBytes(const Cipher, Plain, Key: RawByteString): Boolean;
var
  Code: LongInt;
begin
  RefuseNul(OperationCompare, [Cipher, Plain, Key]);
  compare(PAnsiChar(Cipher), PAnsiChar(Plain), PAnsiChar(Key), Code);
  Result := Code = KORIN_OK;
  if Code <> KORIN_COMPARE_DIFFERENT then
    Check(OperationCompare, Code);
end;

function KorinMatches(const Cipher, Plain, Key: RawByteString; Lenient: Boolean): Boolean;
begin
  Result := CompareBytes(CheckedCipher(OperationCompare, Cipher, Lenient), Plain, Key);
end;

function KorinMatches(const Cipher, Plain, Key: UnicodeString; CodePage: TSystemCodePage;
  Lenient: Boolean): Boolean;
begin
  Result := CompareBytes(CheckedCipher(OperationCompare, CipherBytes(OperationCompare, Cipher, Lenient), Lenient),
    Encode(OperationCompare, 'plain text', Plain, CodePage), Encode(OperationCompare, 'key', Key, CodePage));
end;

{ Files. }

type
  TIntegerImport = function(First, Second, Key: PAnsiChar; var Code: LongInt): LongInt; cdecl;

const
  { Tries at a free temporary name before giving up. }
  TemporaryNameTries = 16;

{ Sixteen random hexadecimal digits for a temporary file's name: from the
  system's random source, else from the clock and the process, without
  touching the host's Random sequence. }
function RandomHex: RawByteString;
var
  Bytes: array[0..7] of Byte;
  Mix: QWord;
  I: Integer;
  Source: THandle;
begin
  Mix := GetTickCount64 xor (QWord(GetProcessID) shl 32) xor QWord(PtrUInt(@Bytes));
  for I := Low(Bytes) to High(Bytes) do
  begin
    Mix := Mix xor (Mix shl 13);
    Mix := Mix xor (Mix shr 7);
    Mix := Mix xor (Mix shl 17);
    Bytes[I] := Byte(Mix shr 24);
  end;
  Source := FileOpen('/dev/urandom', fmOpenRead);
  if Source <> THandle(-1) then
  begin
    FileRead(Source, Bytes, SizeOf(Bytes));
    FileClose(Source);
  end;
  Result := '';
  for I := Low(Bytes) to High(Bytes) do
    Result := Result + RawByteString(LowerCase(IntToHex(Bytes[I], 2)));
end;

{ A fresh name beside Output: FOLDER/.NAME.<16 hex>.tmp. }
function TemporaryName(const Folder, Output: RawByteString): RawByteString;
begin
  Result := IncludeTrailingPathDelimiter(Folder) + '.' + ExtractFileName(Output) + '.' + RandomHex + '.tmp';
end;

function OutputFolder(const Output: RawByteString): RawByteString;
begin
  Result := ExtractFileDir(Output);
  if Result = '' then
    Result := '.';
end;

{$IFDEF MSWINDOWS}

function WidePath(const Path: RawByteString): UnicodeString;
var
  Ansi: RawByteString;
begin
  { The library opens paths in the ANSI code page. }
  Ansi := Path;
  SetCodePage(Ansi, CP_ACP, False);
  Result := UnicodeString(Ansi);
end;

{ The file Path names, if it can be opened: its volume and index, and whether
  it is a file on disk (not a folder, pipe or device). }
function Identify(const Path: RawByteString; out Info: TByHandleFileInformation;
  out OnDisk: Boolean): Boolean;
var
  Handle: THandle;
begin
  Handle := CreateFileW(PWideChar(WidePath(Path)), 0, FILE_SHARE_READ or FILE_SHARE_WRITE or
    FILE_SHARE_DELETE, nil, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, 0);
  Result := Handle <> INVALID_HANDLE_VALUE;
  OnDisk := False;
  if Result then
  begin
    Result := GetFileInformationByHandle(Handle, Info);
    OnDisk := Result and (GetFileType(Handle) = FILE_TYPE_DISK) and
      ((Info.dwFileAttributes and FILE_ATTRIBUTE_DIRECTORY) = 0);
    CloseHandle(Handle);
  end;
end;

function SameIdentity(const A, B: TByHandleFileInformation): Boolean;
begin
  Result := (A.dwVolumeSerialNumber = B.dwVolumeSerialNumber) and
    (A.nFileIndexHigh = B.nFileIndexHigh) and (A.nFileIndexLow = B.nFileIndexLow);
end;

{ The system's reason why Path cannot be read (Code -1) or written, or 0. }
function SystemFault(const Path: RawByteString; Code: LongInt): LongInt;
var
  Handle: THandle;
  Access: DWORD;
begin
  if Code = KORIN_FILE_INPUT_FAILED then
    Access := GENERIC_READ
  else
    Access := GENERIC_WRITE;
  Handle := CreateFileW(PWideChar(WidePath(Path)), Access, FILE_SHARE_READ or FILE_SHARE_WRITE,
    nil, OPEN_EXISTING, 0, 0);
  if Handle = INVALID_HANDLE_VALUE then
    Result := GetLastError
  else
  begin
    Result := 0;
    CloseHandle(Handle);
  end;
end;

{$ELSE}

const
  O_CLOEXEC = &2000000;
  { __O_TMPFILE with O_DIRECTORY, whose value depends on the processor. }
  O_TMPFILE = &20000000 or O_DIRECTORY;
  AT_FDCWD = -100;
  AT_SYMLINK_FOLLOW = $400;

function linkat(OldFolder: cint; OldPath: PAnsiChar; NewFolder: cint; NewPath: PAnsiChar;
  Flags: cint): cint; cdecl; external 'c' name 'linkat';
function fchmod(Fd: cint; Mode: TMode): cint; cdecl; external 'c' name 'fchmod';
function ErrnoLocation: pcint; cdecl; external 'c' name '__errno_location';

function SameFile(const A, B: Stat): Boolean;
begin
  Result := (A.st_dev = B.st_dev) and (A.st_ino = B.st_ino);
end;

{ The process's umask, read from /proc/self/status where it is shown, so that
  other threads never see it changed. }
function CurrentUmask: TMode;
var
  Status: cint;
  Text: array[0..4095] of AnsiChar;
  Count, At: Integer;
  Line: RawByteString;
begin
  Status := fpOpen(PAnsiChar('/proc/self/status'), O_RDONLY or O_CLOEXEC, 0);
  if Status >= 0 then
  begin
    Count := fpRead(Status, Text, SizeOf(Text) - 1);
    fpClose(Status);
    if Count > 0 then
    begin
      Text[Count] := #0;
      Line := PAnsiChar(@Text[0]);
      At := Pos('Umask:', Line);
      if At > 0 then
      begin
        Result := 0;
        Inc(At, Length('Umask:'));
        while (At <= Length(Line)) and (Line[At] in [#9, ' ']) do
          Inc(At);
        while (At <= Length(Line)) and (Line[At] in ['0'..'7']) do
        begin
          Result := Result * 8 + TMode(Ord(Line[At]) - Ord('0'));
          Inc(At);
        end;
        Exit;
      end;
    end;
  end;
  Result := fpUmask(&077);
  fpUmask(Result);
end;

{ The system's reason why Path cannot be read (Code -1) or written, or 0. }
function SystemFault(const Path: RawByteString; Code: LongInt): LongInt;
var
  Info: Stat;
  Probe: cint;
begin
  if fpStat(PAnsiChar(Path), Info) <> 0 then
    Exit(fpGetErrno);
  if fpS_ISDIR(Info.st_mode) then
    Exit(ESysEISDIR);
  { Without blocking on a pipe that has nobody at its other end. }
  if Code = KORIN_FILE_INPUT_FAILED then
    Probe := fpOpen(PAnsiChar(Path), O_RDONLY or O_NONBLOCK or O_CLOEXEC, 0)
  else
    Probe := fpOpen(PAnsiChar(Path), O_WRONLY or O_NONBLOCK or O_CLOEXEC, 0);
  if Probe < 0 then
    Exit(fpGetErrno);
  fpClose(Probe);
  Result := 0;
end;

{$ENDIF}

{ Raises the failure Code of Operation: EKorinFileError where the system says
  why Input cannot be read or (when Output is given) Output written. }
procedure RaiseFileFailure(const Operation: string; Code: LongInt;
  const Input, Output: RawByteString);
var
  Fault: LongInt;
begin
  Fault := 0;
  if Code = KORIN_FILE_INPUT_FAILED then
    Fault := SystemFault(Input, Code)
  else if (Code = KORIN_FILE_OUTPUT_FAILED) and (Output <> '') then
    Fault := SystemFault(Output, Code);
  if (Fault <> 0) and (Code = KORIN_FILE_INPUT_FAILED) then
    raise EKorinFileError.CreateOS(Operation, Code, Input, Fault);
  if Fault <> 0 then
    raise EKorinFileError.CreateOS(Operation, Code, Output, Fault);
  raise EKorinError.Create(Operation, Code);
end;

procedure OutputFault(const Operation: string; const Output: RawByteString; Fault: LongInt);
begin
  raise EKorinFileError.CreateOS(Operation, KORIN_FILE_OUTPUT_FAILED, Output, Fault);
end;

{ Runs Import from Input straight into Output (a pipe or device). }
procedure RunDirect(const Operation: string; Import: TIntegerImport;
  const Input, Output, Key: RawByteString);
var
  Code: LongInt;
begin
  Import(PAnsiChar(Input), PAnsiChar(Output), PAnsiChar(Key), Code);
  if Code <> KORIN_OK then
    RaiseFileFailure(Operation, Code, Input, Output);
end;

{$IFDEF MSWINDOWS}

procedure RunFile(const Operation: string; Import: TIntegerImport;
  const Input, Output, Key: RawByteString);
var
  OutputInfo, InputInfo, Made, Found: TByHandleFileInformation;
  Exists, OnDisk, InputOnDisk: Boolean;
  Temporary: RawByteString;
  Handle: THandle;
  Tries: Integer;
  Code: LongInt;
begin
  RefuseNul(Operation, [Key]);
  RefuseNul(Operation, [Input, Output], KORIN_NUL_IN_PATH);
  Exists := Identify(Output, OutputInfo, OnDisk);
  if Exists and Identify(Input, InputInfo, InputOnDisk) and SameIdentity(InputInfo, OutputInfo) then
    raise EKorinError.Create(Operation, KORIN_FILE_OUTPUT_FAILED);
  if Exists and not OnDisk then
  begin
    RunDirect(Operation, Import, Input, Output, Key);
    Exit;
  end;
  Tries := 0;
  repeat
    Inc(Tries);
    Temporary := TemporaryName(OutputFolder(Output), Output);
    Handle := CreateFileW(PWideChar(WidePath(Temporary)), GENERIC_WRITE, 0, nil, CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL, 0);
  until (Handle <> INVALID_HANDLE_VALUE) or (GetLastError <> ERROR_FILE_EXISTS) or
    (Tries = TemporaryNameTries);
  if Handle = INVALID_HANDLE_VALUE then
    OutputFault(Operation, Output, GetLastError);
  try
    try
      if not GetFileInformationByHandle(Handle, Made) then
        OutputFault(Operation, Output, GetLastError);
    finally
      CloseHandle(Handle);
    end;
    Import(PAnsiChar(Input), PAnsiChar(Temporary), PAnsiChar(Key), Code);
    if Code <> KORIN_OK then
      RaiseFileFailure(Operation, Code, Input, '');
    if not Identify(Temporary, Found, OnDisk) or not SameIdentity(Made, Found) then
      raise EKorinError.CreateReason(Operation, KORIN_FILE_OUTPUT_FAILED,
        'the temporary file was replaced while written');
    if not MoveFileExW(PWideChar(WidePath(Temporary)), PWideChar(WidePath(Output)),
      MOVEFILE_REPLACE_EXISTING or MOVEFILE_WRITE_THROUGH) then
      OutputFault(Operation, Output, GetLastError);
  except
    DeleteFileW(PWideChar(WidePath(Temporary)));
    raise;
  end;
end;

{$ELSE}

{ Gives the complete output its mode and writes it to disk. }
procedure Complete(const Operation, Output: RawByteString; Fd: cint; Mode: TMode);
begin
  if fchmod(Fd, Mode) <> 0 then
    OutputFault(Operation, Output, ErrnoLocation^);
  if fpFsync(Fd) <> 0 then
    OutputFault(Operation, Output, fpGetErrno);
end;

{ Writes through an unnamed file Fd in Output's folder, then names it Output. }
procedure RunUnnamed(const Operation: string; Import: TIntegerImport;
  const Input, Output, Key: RawByteString; Fd: cint; Mode: TMode; Exists: Boolean);
var
  Unnamed, Temporary: RawByteString;
  Code: LongInt;
  Tries, Fault: Integer;
begin
  try
    Unnamed := '/proc/self/fd/' + RawByteString(IntToStr(Fd));
    Import(PAnsiChar(Input), PAnsiChar(Unnamed), PAnsiChar(Key), Code);
    if Code <> KORIN_OK then
      RaiseFileFailure(Operation, Code, Input, '');
    Complete(Operation, Output, Fd, Mode);
    if not Exists then
    begin
      if linkat(AT_FDCWD, PAnsiChar(Unnamed), AT_FDCWD, PAnsiChar(Output), AT_SYMLINK_FOLLOW) = 0 then
        Exit;
      Fault := ErrnoLocation^;
      if Fault <> ESysEEXIST then
        OutputFault(Operation, Output, Fault);
    end;
    { Named beside Output first, so that Output is replaced in one step. }
    Tries := 0;
    repeat
      Inc(Tries);
      Temporary := TemporaryName(OutputFolder(Output), Output);
      if linkat(AT_FDCWD, PAnsiChar(Unnamed), AT_FDCWD, PAnsiChar(Temporary), AT_SYMLINK_FOLLOW) = 0 then
        Fault := 0
      else
        Fault := ErrnoLocation^;
    until (Fault <> ESysEEXIST) or (Tries = TemporaryNameTries);
    if Fault <> 0 then
      OutputFault(Operation, Output, Fault);
    if fpRename(PAnsiChar(Temporary), PAnsiChar(Output)) <> 0 then
    begin
      Fault := fpGetErrno;
      fpUnlink(PAnsiChar(Temporary));
      OutputFault(Operation, Output, Fault);
    end;
  finally
    fpClose(Fd);
  end;
end;

{ Writes through a temporary file of its own beside Output, made exclusively,
  then renames it to Output; removes it after any failure. }
procedure RunTemporary(const Operation: string; Import: TIntegerImport;
  const Input, Output, Key: RawByteString; Mode: TMode);
var
  Temporary: RawByteString;
  Made, Found: Stat;
  Fd: cint;
  Code: LongInt;
  Tries, Fault: Integer;
begin
  Tries := 0;
  repeat
    Inc(Tries);
    Temporary := TemporaryName(OutputFolder(Output), Output);
    Fd := fpOpen(PAnsiChar(Temporary), O_WRONLY or O_CREAT or O_EXCL or O_NOFOLLOW or O_CLOEXEC, &600);
    if Fd < 0 then
      Fault := fpGetErrno
    else
      Fault := 0;
  until (Fault <> ESysEEXIST) or (Tries = TemporaryNameTries);
  if Fd < 0 then
    OutputFault(Operation, Output, Fault);
  try
    try
      if fpFStat(Fd, Made) <> 0 then
        OutputFault(Operation, Output, fpGetErrno);
    finally
      fpClose(Fd);
    end;
    Import(PAnsiChar(Input), PAnsiChar(Temporary), PAnsiChar(Key), Code);
    if Code <> KORIN_OK then
      RaiseFileFailure(Operation, Code, Input, '');
    { Still the file made above, not one put in its place meanwhile. }
    Fd := fpOpen(PAnsiChar(Temporary), O_RDONLY or O_NOFOLLOW or O_CLOEXEC, 0);
    if Fd < 0 then
      OutputFault(Operation, Output, fpGetErrno);
    try
      if (fpFStat(Fd, Found) <> 0) or not SameFile(Made, Found) then
        raise EKorinError.CreateReason(Operation, KORIN_FILE_OUTPUT_FAILED,
          'the temporary file was replaced while written');
      Complete(Operation, Output, Fd, Mode);
    finally
      fpClose(Fd);
    end;
    if fpRename(PAnsiChar(Temporary), PAnsiChar(Output)) <> 0 then
      OutputFault(Operation, Output, fpGetErrno);
  except
    fpUnlink(PAnsiChar(Temporary));
    raise;
  end;
end;

procedure RunFile(const Operation: string; Import: TIntegerImport;
  const Input, Output, Key: RawByteString);
var
  OutputInfo, InputInfo: Stat;
  Exists: Boolean;
  Mode: TMode;
  Fd: cint;
  Fault: Integer;
begin
  RefuseNul(Operation, [Key]);
  RefuseNul(Operation, [Input, Output], KORIN_NUL_IN_PATH);
  Exists := fpStat(PAnsiChar(Output), OutputInfo) = 0;
  if Exists and (fpStat(PAnsiChar(Input), InputInfo) = 0) and SameFile(InputInfo, OutputInfo) then
    raise EKorinError.Create(Operation, KORIN_FILE_OUTPUT_FAILED);
  if Exists and not fpS_ISREG(OutputInfo.st_mode) then
  begin
    RunDirect(Operation, Import, Input, Output, Key);
    Exit;
  end;
  { A file of the caller's keeps its permissions; one of someone else's lends
    none of them. }
  if Exists and (OutputInfo.st_uid = fpGetEUid) then
    Mode := OutputInfo.st_mode and &777
  else if Operation = OperationDecryptFile then
    Mode := &600
  else
    Mode := &666 and not CurrentUmask;
  Fd := -1;
  if fpAccess('/proc/self/fd', F_OK) = 0 then
  begin
    Fd := fpOpen(PAnsiChar(OutputFolder(Output)), O_TMPFILE or O_RDWR or O_CLOEXEC, &600);
    if Fd < 0 then
    begin
      Fault := fpGetErrno;
      if (Fault <> ESysEOPNOTSUPP) and (Fault <> ESysEISDIR) and (Fault <> ESysEINVAL) then
        OutputFault(Operation, Output, Fault);
    end;
  end;
  if Fd >= 0 then
    RunUnnamed(Operation, Import, Input, Output, Key, Fd, Mode, Exists)
  else
    RunTemporary(Operation, Import, Input, Output, Key, Mode);
end;

{$ENDIF}

procedure KorinEncryptFile(const Input, Output, Key: RawByteString);
begin
  RunFile(OperationEncryptFile, encryptf, Input, Output, Key);
end;

procedure KorinEncryptFile(const Input, Output: RawByteString; const Key: UnicodeString;
  CodePage: TSystemCodePage);
begin
  RunFile(OperationEncryptFile, encryptf, Input, Output,
    Encode(OperationEncryptFile, 'key', Key, CodePage));
end;

procedure KorinDecryptFile(const Input, Output, Key: RawByteString);
begin
  RunFile(OperationDecryptFile, decryptf, Input, Output, Key);
end;

procedure KorinDecryptFile(const Input, Output: RawByteString; const Key: UnicodeString;
  CodePage: TSystemCodePage);
begin
  RunFile(OperationDecryptFile, decryptf, Input, Output,
    Encode(OperationDecryptFile, 'key', Key, CodePage));
end;

function KorinVersion: AnsiString;
var
  Text: RawByteString;
begin
  Text := OutputBuffer('version', KORIN_VERSION_TEXT_SIZE);
  encrypt_version(PAnsiChar(Text));
  CutAtTerminator(Text);
  Result := Text;
end;

end.
