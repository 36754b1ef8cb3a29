{ korin_encrypt for Delphi and Free Pascal: the eleven imports of the library
  as a Delphi host declares them, and wrappers over AnsiString that raise
  EKorinError on failure.

  The imports are bound when the program starts, by the system's loader:
  korin_encrypt.dll next to the program or on the DLL search path on Windows,
  libkorin_encrypt on the library path elsewhere. On 32-bit Windows the text
  family (the names beginning with "p") is stdcall, everything else cdecl.

  The wrappers run on korin_encrypt_safe, opened on first use: the file the
  environment variable KORIN_ENCRYPT_SAFE_LIBRARY names, else the one beside
  korin_encrypt (libkorin_encrypt_safe.so.1, korin_encrypt_safe.dll), else
  whatever the system's loader finds by that name. Its functions are cdecl
  on every platform. It checks cipher texts, writes file outputs safely and
  holds the result messages.

  The AnsiString (RawByteString) functions pass keys and texts to the library
  byte for byte, in whatever code page the host stores them; a decrypted text
  is tagged with the key's code page. The UnicodeString overloads encode key
  and texts in one named code page (UTF-8 unless told), and raise
  EEncodingError for a character it cannot hold instead of replacing it.
  The format is a legacy obfuscation, not modern cryptography. }
unit korin_encrypt;

{$IFDEF FPC}{$MODE DELPHI}{$ELSE}{$POINTERMATH ON}{$ENDIF}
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
  { Codes of EKorinError that are not the library's (its own are -1 to -6),
    korin_encrypt_safe's: a key or text holding a NUL byte; a path holding
    one; and a cipher text that is not 6 + 2n hexadecimal digits. }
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
    text is not a cipher text; what happened to a file operation's files). }
  EKorinError = class(Exception)
  private
    FOperation: string;
    FCode: LongInt;
    FReason: string;
  public
    constructor Create(const AOperation: string; ACode: LongInt);
    constructor CreateReason(const AOperation: string; ACode: LongInt; const AReason: string);
    { "<operation>: AMessage (<code>)", AMessage being the whole story (the
      file operations' own), which Reason holds too. }
    constructor CreateMessage(const AOperation: string; ACode: LongInt; const AMessage: string);
    property Operation: string read FOperation;
    property Code: LongInt read FCode;
    property Reason: string read FReason;
  end;

  { korin_encrypt_safe cannot be opened, or lacks a function: LibraryName is
    the file or name tried. }
  EKorinLibraryError = class(Exception)
  private
    FLibraryName: string;
  public
    constructor CreateLibrary(const ALibraryName, AMessage: string);
    property LibraryName: string read FLibraryName;
  end;

  { A file operation that failed because of the operating system: FileName is
    the file at fault (the input for KORIN_FILE_INPUT_FAILED, else the
    output), OSErrorCode the system's error number (errno: ENOENT, EACCES,
    EISDIR, ENOSPC ...; GetLastError() on Windows), and the message says
    what happened. }
  EKorinFileError = class(EKorinError)
  private
    FFileName: RawByteString;
    FOSErrorCode: LongInt;
  public
    constructor CreateOS(const AOperation: string; ACode: LongInt; const AFileName: RawByteString;
      AOSErrorCode: LongInt);
    constructor CreateSystem(const AOperation: string; ACode: LongInt; const AFileName: RawByteString;
      AOSErrorCode: LongInt; const AMessage: string);
    property FileName: RawByteString read FFileName;
    property OSErrorCode: LongInt read FOSErrorCode;
  end;

{ korin_safe_result_message of Operation for Code ('' where it has none), as
  the exceptions say it, without a reason. }
function KorinMessage(const Operation: string; Code: LongInt): string;

{ The cipher text of Plain: 6 + 2n lowercase hexadecimal digits. A text longer
  than KORIN_MAX_PLAIN_LENGTH bytes raises EArgumentOutOfRangeException. }
function KorinEncryptText(const Plain, Key: RawByteString): RawByteString; overload;
function KorinEncryptText(const Plain, Key: UnicodeString;
  CodePage: TSystemCodePage = CP_UTF8): UnicodeString; overload;
{ The text that Cipher holds. Bytes that decode to zero are not part of it.
  White space around Cipher is dropped; then anything but 6 + 2n hexadecimal
  digits raises KORIN_NOT_A_CIPHER_TEXT with the reason, unless Lenient, which
  leaves it to the library's own reading of the fields. A UnicodeString
  cipher text goes as its UTF-8 bytes (a lone surrogate as U+FFFD), whatever
  CodePage says of key and text. }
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
  cipher-text file Input into Output, through korin_encrypt_safe: Output is
  put in place only when complete, so after any failure it is as it was; a
  file another user planted is never written; a replaced Output of the
  caller's keeps its permissions (never setuid, setgid or sticky); a new one
  gets 0600 when decrypted, 0666 less the umask when encrypted. A pipe or
  device Output is written directly. An Output with other hard links is
  refused unless Force. Paths are UTF-8 on Windows (a path tagged with
  another code page is converted), bytes elsewhere. A failure the system
  explains raises EKorinFileError. }
procedure KorinEncryptFile(const Input, Output, Key: RawByteString;
  Force: Boolean = False); overload;
procedure KorinEncryptFile(const Input, Output: RawByteString; const Key: UnicodeString;
  CodePage: TSystemCodePage = CP_UTF8; Force: Boolean = False); overload;
procedure KorinDecryptFile(const Input, Output, Key: RawByteString;
  Force: Boolean = False); overload;
procedure KorinDecryptFile(const Input, Output: RawByteString; const Key: UnicodeString;
  CodePage: TSystemCodePage = CP_UTF8; Force: Boolean = False); overload;
{ The library's version text. }
function KorinVersion: AnsiString;

implementation

uses
{$IFDEF MSWINDOWS}
  Windows;
{$ELSE}
  dl;
{$ENDIF}

{$IFNDEF FPC}
type
  SizeUInt = NativeUInt;
  PSizeUInt = ^SizeUInt;

procedure InitCriticalSection(var Lock: TRTLCriticalSection);
begin
  InitializeCriticalSection(Lock);
end;

procedure DoneCriticalSection(var Lock: TRTLCriticalSection);
begin
  DeleteCriticalSection(Lock);
end;

{ A read through a pointer just read is ordered after that read on every
  processor Delphi targets. }
procedure ReadDependencyBarrier; inline;
begin
end;

procedure WriteBarrier;
begin
  MemoryBarrier;
end;
{$ENDIF}

const
  OperationEncrypt = 'encrypt';
  OperationDecrypt = 'decrypt';
  OperationCompare = 'compare';
  OperationEncryptFile = 'encrypt_file';
  OperationDecryptFile = 'decrypt_file';

  { korin_encrypt_safe's numbers of the operations, flags and sizes. }
  SafeEncrypt = 0;
  SafeDecrypt = 1;
  SafeCompare = 2;
  SafeEncryptFile = 3;
  SafeDecryptFile = 4;
  SafeLenient = 1;
  SafeForce = 1;
  SafeReasonSize = 96;
  SafeMessageSize = 512;

  SafeLibraryFile = {$IFDEF MSWINDOWS}'korin_encrypt_safe.dll'{$ELSE}'libkorin_encrypt_safe.so.1'{$ENDIF};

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

{ korin_encrypt_safe. }

type
  TSafeResultMessage = function(Operation: Integer; Code: LongInt): PAnsiChar; cdecl;
  TSafeEncrypt = function(Plain: PAnsiChar; PlainLength: SizeUInt; Key: PAnsiChar;
    KeyLength: SizeUInt; Output: PAnsiChar; OutputSize: SizeUInt;
    CipherLength: PSizeUInt): LongInt; cdecl;
  TSafeDecrypt = function(Cipher: PAnsiChar; CipherLength: SizeUInt; Key: PAnsiChar;
    KeyLength: SizeUInt; Flags: Cardinal; Output: PAnsiChar; OutputSize: SizeUInt;
    PlainLength: PSizeUInt; Reason: PAnsiChar; ReasonSize: SizeUInt): LongInt; cdecl;
  TSafeCompare = function(Cipher: PAnsiChar; CipherLength: SizeUInt; Plain: PAnsiChar;
    PlainLength: SizeUInt; Key: PAnsiChar; KeyLength: SizeUInt; Flags: Cardinal;
    Reason: PAnsiChar; ReasonSize: SizeUInt): LongInt; cdecl;
  TSafeFile = function(InputPath: PAnsiChar; InputPathLength: SizeUInt; OutputPath: PAnsiChar;
    OutputPathLength: SizeUInt; Key: PAnsiChar; KeyLength: SizeUInt; Flags: Cardinal;
    SystemError: PInteger; Message: PAnsiChar; MessageSize: SizeUInt): LongInt; cdecl;

  TSafeLibrary = record
    ResultMessage: TSafeResultMessage;
    Encrypt: TSafeEncrypt;
    Decrypt: TSafeDecrypt;
    Compare: TSafeCompare;
    EncryptFile: TSafeFile;
    DecryptFile: TSafeFile;
  end;
  PSafeLibrary = ^TSafeLibrary;

var
  SafeLock: TRTLCriticalSection;
  SafeFunctions: TSafeLibrary;
  { @SafeFunctions once every entry is bound, nil before. }
  Safe: PSafeLibrary = nil;

constructor EKorinLibraryError.CreateLibrary(const ALibraryName, AMessage: string);
begin
  inherited Create(AMessage);
  FLibraryName := ALibraryName;
end;

type
  { A library's file name: UTF-16 on Windows, which opens it by its wide
    name, so that no character is lost to the ANSI code page; bytes
    elsewhere. }
  TLibraryName = {$IFDEF MSWINDOWS}UnicodeString{$ELSE}string{$ENDIF};

{ The folder of the korin_encrypt the imports are bound to, with its
  delimiter, or '' where it cannot be told. }
function KorinLibraryFolder: TLibraryName;
{$IFDEF MSWINDOWS}
var
  Module: HMODULE;
  Name: array[0..32767] of WideChar;
  Count: DWORD;
begin
  Result := '';
  Module := GetModuleHandleW(PWideChar(UnicodeString(KorinLibrary)));
  if Module = 0 then
    Exit;
  Count := GetModuleFileNameW(Module, Name, Length(Name));
  if (Count > 0) and (Count < DWORD(Length(Name))) then
    Result := ExtractFilePath(UnicodeString(PWideChar(@Name[0])));
end;
{$ELSE}
var
  Symbol: Pointer;
  Info: dl_info;
begin
  Result := '';
  { By a name only korin_encrypt exports, not the import's address, which
    may be the program's own stub. }
  Symbol := dlsym(nil, 'encrypt_version');
  if (Symbol <> nil) and (dladdr(Symbol, @Info) <> 0) and (Info.dli_fname <> nil) then
    Result := ExtractFilePath(string(Info.dli_fname));
end;
{$ENDIF}

function SafeLibraryName: TLibraryName;
var
  Folder: TLibraryName;
begin
  { SysUtils' by name: the Windows unit's GetEnvironmentVariable, the API
    call, hides it there. }
  Result := SysUtils.GetEnvironmentVariable(TLibraryName('KORIN_ENCRYPT_SAFE_LIBRARY'));
  if Result <> '' then
    Exit;
  Folder := KorinLibraryFolder;
  if (Folder <> '') and FileExists(Folder + SafeLibraryFile) then
    Result := Folder + SafeLibraryFile
  else
    Result := SafeLibraryFile;
end;

procedure OpenSafeLibrary;
var
  Name: TLibraryName;
  Handle: {$IFDEF MSWINDOWS}HMODULE{$ELSE}Pointer{$ENDIF};

  function Bind(const Symbol: AnsiString): Pointer;
  begin
{$IFDEF MSWINDOWS}
    Result := GetProcAddress(Handle, PAnsiChar(Symbol));
{$ELSE}
    Result := dlsym(Handle, PAnsiChar(Symbol));
{$ENDIF}
    if Result = nil then
      raise EKorinLibraryError.CreateLibrary(string(Name), Format('korin_encrypt_safe ''%s'' lacks %s',
        [Name, Symbol]));
  end;

begin
  Name := SafeLibraryName;
{$IFDEF MSWINDOWS}
  Handle := LoadLibraryW(PWideChar(Name));
  if Handle = 0 then
    raise EKorinLibraryError.CreateLibrary(string(Name), Format('cannot open korin_encrypt_safe ''%s'': %s',
      [Name, SysErrorMessage(GetLastError)]));
{$ELSE}
  Handle := dlopen(PAnsiChar(AnsiString(Name)), RTLD_NOW);
  if Handle = nil then
    raise EKorinLibraryError.CreateLibrary(Name, Format('cannot open korin_encrypt_safe ''%s'': %s',
      [Name, string(dlerror)]));
{$ENDIF}
  SafeFunctions.ResultMessage := TSafeResultMessage(Bind('korin_safe_result_message'));
  SafeFunctions.Encrypt := TSafeEncrypt(Bind('korin_safe_encrypt'));
  SafeFunctions.Decrypt := TSafeDecrypt(Bind('korin_safe_decrypt'));
  SafeFunctions.Compare := TSafeCompare(Bind('korin_safe_compare'));
  SafeFunctions.EncryptFile := TSafeFile(Bind('korin_safe_encrypt_file'));
  SafeFunctions.DecryptFile := TSafeFile(Bind('korin_safe_decrypt_file'));
end;

{ korin_encrypt_safe's functions, opened on first use by one thread while
  any other waits. The library stays open for the life of the process. }
function OpenedSafeLibrary: PSafeLibrary;
begin
  EnterCriticalSection(SafeLock);
  try
    if Safe = nil then
    begin
      OpenSafeLibrary;
      WriteBarrier;
      Safe := @SafeFunctions;
    end;
    Result := Safe;
  finally
    LeaveCriticalSection(SafeLock);
  end;
end;

{ Once opened, a read of the pointer that was published after its entries:
  the entries are read through it, which orders them after it. }
function SafeLibrary: PSafeLibrary; inline;
begin
  Result := Safe;
  if Result = nil then
    Result := OpenedSafeLibrary
{$IF not (defined(CPUX86_64) or defined(CPUI386))}
  { x86 orders every load after the loads before it; elsewhere this is a
    call, of nothing where the processor orders dependent loads. }
  else
    ReadDependencyBarrier
{$IFEND};
end;

function OperationNumber(const Operation: string): Integer;
begin
  if Operation = OperationEncrypt then
    Result := SafeEncrypt
  else if Operation = OperationDecrypt then
    Result := SafeDecrypt
  else if Operation = OperationCompare then
    Result := SafeCompare
  else if Operation = OperationEncryptFile then
    Result := SafeEncryptFile
  else if Operation = OperationDecryptFile then
    Result := SafeDecryptFile
  else
    Result := -1;
end;

function KorinMessage(const Operation: string; Code: LongInt): string;
var
  Text: PAnsiChar;
begin
  Text := SafeLibrary^.ResultMessage(OperationNumber(Operation), Code);
  if Text = nil then
    Result := ''
  else
    Result := string(Text);
end;

function FailureText(const Operation: string; Code: LongInt): string;
begin
  Result := KorinMessage(Operation, Code);
  if Result = '' then
    Result := Format('unexpected result code %d', [Code]);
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

constructor EKorinError.CreateMessage(const AOperation: string; ACode: LongInt;
  const AMessage: string);
begin
  inherited CreateFmt('%s: %s (%d)', [AOperation, AMessage, ACode]);
  FOperation := AOperation;
  FCode := ACode;
  FReason := AMessage;
end;

constructor EKorinFileError.CreateOS(const AOperation: string; ACode: LongInt;
  const AFileName: RawByteString; AOSErrorCode: LongInt);
begin
  CreateSystem(AOperation, ACode, AFileName, AOSErrorCode, FailureText(AOperation, ACode) + ': ' +
    SysErrorMessage(AOSErrorCode));
end;

constructor EKorinFileError.CreateSystem(const AOperation: string; ACode: LongInt;
  const AFileName: RawByteString; AOSErrorCode: LongInt; const AMessage: string);
begin
  CreateMessage(AOperation, ACode, AMessage);
  FFileName := AFileName;
  FOSErrorCode := AOSErrorCode;
end;

procedure Check(const Operation: string; Code: LongInt);
begin
  if Code <> KORIN_OK then
    raise EKorinError.Create(Operation, Code);
end;

{ Text made a string of Size - 1 bytes for the library to write into, the
  string's own terminator the last of Size: the library's output is the
  result string itself, at every size, with no copy made.
  Text is the function result, which holds what the caller's variable held
  where the compiler passes that variable (it never does when the variable
  is an argument too). A block of the caller's own that is long enough is
  written over in place: the RTL's heap gives a freed block of 1 MiB or more
  back to the system, so a fresh one of that size costs a page fault for
  every 4 KiB written. A shared or shorter string is let go first, where
  SetLength would copy it. }
procedure CheckOutputSize(const Operation: string; Size: Int64);
begin
  if Size > High(LongInt) then
    raise EArgumentOutOfRangeException.CreateFmt(
      '%s: the result would need %d bytes, more than the library''s limit of %d',
      [Operation, Size, High(LongInt)]);
end;

procedure SizeOutput(const Operation: string; var Text: RawByteString; Size: Int64);
begin
  CheckOutputSize(Operation, Size);
  if (Pointer(Text) <> nil) and ((StringRefCount(Text) <> 1) or (Length(Text) < Size - 1)) then
    Text := '';
  SetLength(Text, Size - 1);
end;

{ Cuts Text at the terminator the library wrote into it. }
procedure CutAtTerminator(var Text: RawByteString);
begin
  SetLength(Text, StrLen(PAnsiChar(Text)));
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

{ Bytes of Text in UTF-8, a lone surrogate counted as U+FFFD's three. }
function Utf8Length(const Text: UnicodeString): SizeInt;
var
  Source, Stop: PWord;
begin
  Result := 0;
  Source := Pointer(Text);
  Stop := Source + Length(Text);
  while Source < Stop do
  begin
    if Source^ < $80 then
      Inc(Result)
    else if Source^ < $800 then
      Inc(Result, 2)
    else if (Source^ >= $D800) and (Source^ <= $DBFF) and (Source + 1 < Stop) and (Source[1] >= $DC00) and
      (Source[1] <= $DFFF) then
    begin
      Inc(Result, 4);
      Inc(Source);
    end
    else
      Inc(Result, 3);
    Inc(Source);
  end;
end;

{ Text in UTF-8 at Target, which has room for Utf8Length(Text) bytes,
  through pointers, ASCII a byte a unit: strictly, a lone surrogate raises
  EEncodingError naming What, or becomes U+FFFD when Replace. }
procedure WriteUtf8(const Operation, What: string; const Text: UnicodeString; CodePage: TSystemCodePage;
  Replace: Boolean; Target: PByte);
var
  First, Source, Stop: PWord;
  C: Cardinal;
begin
  First := Pointer(Text);
  Stop := First + Length(Text);
  Source := First;
  while Source < Stop do
  begin
    C := Source^;
    Inc(Source);
    if C < $80 then
    begin
      Target^ := C;
      Inc(Target);
      Continue;
    end;
    if (C >= $D800) and (C <= $DFFF) then
    begin
      if (C <= $DBFF) and (Source < Stop) and (Source^ >= $DC00) and (Source^ <= $DFFF) then
      begin
        C := $10000 + ((C - $D800) shl 10) + (Source^ - $DC00);
        Inc(Source);
      end
      else if Replace then
        C := $FFFD
      else
        raise CodePageError(Operation, What, Source - First, CodePage);
    end;
    if C < $800 then
    begin
      Target[0] := $C0 or (C shr 6);
      Target[1] := $80 or (C and $3F);
      Inc(Target, 2);
    end
    else if C < $10000 then
    begin
      Target[0] := $E0 or (C shr 12);
      Target[1] := $80 or ((C shr 6) and $3F);
      Target[2] := $80 or (C and $3F);
      Inc(Target, 3);
    end
    else
    begin
      Target[0] := $F0 or (C shr 18);
      Target[1] := $80 or ((C shr 12) and $3F);
      Target[2] := $80 or ((C shr 6) and $3F);
      Target[3] := $80 or (C and $3F);
      Inc(Target, 4);
    end;
  end;
end;

{ Text in UTF-8 (see WriteUtf8), in a string of its own. }
function Utf8Of(const Operation, What: string; const Text: UnicodeString; CodePage: TSystemCodePage;
  Replace: Boolean): RawByteString;
begin
  Result := '';
  if Text = '' then
    Exit;
  SetLength(Result, Utf8Length(Text));
  WriteUtf8(Operation, What, Text, CodePage, Replace, Pointer(Result));
  SetCodePage(Result, CP_UTF8, False);
end;

{ Text in CodePage, or EEncodingError naming What if a character does not fit;
  a lone surrogate becomes U+FFFD in UTF-8 when Replace. }
function EncodeAs(const Operation, What: string; const Text: UnicodeString;
  CodePage: TSystemCodePage; Replace: Boolean): RawByteString;
var
  I: Integer;
  C: Cardinal;
  B: Integer;
  Back: UnicodeString;
  Utf8, Again: RawByteString;
  Found: Boolean;
begin
  Result := '';
  if IsUtf8(CodePage) then
    Result := Utf8Of(Operation, What, Text, CodePage, Replace)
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
    Utf8 := EncodeAs(Operation, What, Text, CP_UTF8, False);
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

function Encode(const Operation, What: string; const Text: UnicodeString;
  CodePage: TSystemCodePage): RawByteString;
begin
  Result := EncodeAs(Operation, What, Text, CodePage, False);
end;

{ Bytes decoded from CodePage, or EEncodingError where they are not a text of it. }
{ The Count bytes at First decoded from strict UTF-8, or EEncodingError
  (naming CodePage) where they are not UTF-8; through pointers, ASCII a unit
  a byte. }
function DecodeUtf8(const Operation: string; First: PByte; Count: SizeInt;
  CodePage: TSystemCodePage): UnicodeString;
var
  I, Extra, J: Integer;
  B, C, Least: Cardinal;
  Source, Stop: PByte;
  Target: PWord;
begin
  Result := '';
  if Count = 0 then
    Exit;
  { No more UTF-16 units than bytes. }
  SetLength(Result, Count);
  Stop := First + Count;
  Source := First;
  Target := Pointer(Result);
  while Source < Stop do
  begin
    B := Source^;
    if B < $80 then
    begin
      Target^ := B;
      Inc(Target);
      Inc(Source);
      Continue;
    end;
    I := Source - First + 1;
    if (B >= $C2) and (B <= $DF) then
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
    if Extra >= Stop - Source then
      raise DecodeError(Operation, I, CodePage);
    for J := 1 to Extra do
    begin
      B := Source[J];
      if (B and $C0) <> $80 then
        raise DecodeError(Operation, I, CodePage);
      C := (C shl 6) or (B and $3F);
    end;
    if (C < Least) or (C > $10FFFF) or ((C >= $D800) and (C <= $DFFF)) then
      raise DecodeError(Operation, I, CodePage);
    if C >= $10000 then
    begin
      Target[0] := $D800 + ((C - $10000) shr 10);
      Target[1] := $DC00 + ((C - $10000) and $3FF);
      Inc(Target, 2);
    end
    else
    begin
      Target^ := C;
      Inc(Target);
    end;
    Inc(Source, Extra + 1);
  end;
  Count := Target - PWord(Pointer(Result));
  if Count <> Length(Result) then
    SetLength(Result, Count);
end;

function Decode(const Operation: string; const Bytes: RawByteString;
  CodePage: TSystemCodePage): UnicodeString;
var
  I: Integer;
  C: Cardinal;
  Raw, Utf8, Again: RawByteString;
begin
  Result := '';
  if IsUtf8(CodePage) then
    Result := DecodeUtf8(Operation, Pointer(Bytes), Length(Bytes), CodePage)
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


{ Texts. }

{ Bytes of Text for the library: a pointer that is never nil. }
function Bytes(const Text: RawByteString): PAnsiChar; inline;
begin
  if Text = '' then
    Result := ''
  else
    Result := Pointer(Text);
end;

function Flags(Lenient: Boolean): Cardinal; inline;
begin
  if Lenient then
    Result := SafeLenient
  else
    Result := 0;
end;

procedure CheckText(const Operation: string; Code: LongInt; const Reason: array of AnsiChar);
begin
  if Code = KORIN_NOT_A_CIPHER_TEXT then
    raise EKorinError.CreateReason(Operation, Code, string(PAnsiChar(@Reason[0])));
  Check(Operation, Code);
end;

{ Text cut to Count bytes. The heap may move a string it shrinks and free
  the old block as it is: the plain text goes into a string of its own
  size, and the longer one is wiped. }
procedure CutPlainText(var Text: RawByteString; Count: SizeUInt);
var
  Kept: RawByteString;
begin
  SetString(Kept, PAnsiChar(Text), Count);
  FillChar(Pointer(Text)^, Length(Text), 0);
  Text := Kept;
end;

{ A cipher text given as a UnicodeString: its UTF-8 bytes, for the library
  to judge. }
function CipherBytes(const Operation: string; const Cipher: UnicodeString): RawByteString;
begin
  Result := EncodeAs(Operation, 'cipher text', Cipher, CP_UTF8, True);
end;

{ The library writes straight into Result, which SizeOutput sizes in place.
  (A string made by another function and assigned to Result would be held
  twice until the statement ends, and SetLength on it would copy it whole.)
  Result may hold the caller's string before: SizeOutput knows. }
{$IFDEF FPC}{$PUSH}{$WARN 5093 OFF}{$ENDIF}
function KorinEncryptText(const Plain, Key: RawByteString): RawByteString;
var
  CipherLength: SizeUInt;
  Code: LongInt;
begin
  SizeOutput(OperationEncrypt, Result, KorinCipherTextSize(Length(Plain)));
  CipherLength := 0;
  Code := SafeLibrary^.Encrypt(Bytes(Plain), Length(Plain), Bytes(Key), Length(Key), Pointer(Result),
    Length(Result) + 1, @CipherLength);
  if Code <> KORIN_OK then
    Check(OperationEncrypt, Code);
  if CipherLength <> SizeUInt(Length(Result)) then
    SetLength(Result, CipherLength);
end;
{$IFDEF FPC}{$POP}{$ENDIF}

{ Zeroes the bytes of a key or plain text that the unit encoded, and lets
  them go. }
procedure Wipe(var Copy: RawByteString);
begin
  if (Pointer(Copy) <> nil) and (StringRefCount(Copy) = 1) then
    FillChar(Pointer(Copy)^, Length(Copy), 0);
  Copy := '';
end;

function KorinEncryptText(const Plain, Key: UnicodeString; CodePage: TSystemCodePage): UnicodeString;
var
  PlainBytes, KeyBytes, Cipher: RawByteString;
begin
  PlainBytes := '';
  KeyBytes := '';
  try
    PlainBytes := Encode(OperationEncrypt, 'plain text', Plain, CodePage);
    KeyBytes := Encode(OperationEncrypt, 'key', Key, CodePage);
    Cipher := KorinEncryptText(PlainBytes, KeyBytes);
  finally
    Wipe(PlainBytes);
    Wipe(KeyBytes);
  end;
  { Hexadecimal digits: ASCII, widened a unit a byte. }
  Result := Decode(OperationEncrypt, Cipher, CP_UTF8);
end;

{ The plain text of Cipher into Plain: the library writes it straight into
  the string at every size, so there is no copy to wipe; the string is cut
  where white space or zero bytes made the text shorter than the cipher
  text's length says. On a failure Plain holds no text. }
procedure DecryptInto(var Plain: RawByteString; const Cipher, Key: RawByteString; Lenient: Boolean);
var
  Reason: array[0..SafeReasonSize - 1] of AnsiChar;
  Terminator: AnsiChar;
  Output: PAnsiChar;
  PlainLength: SizeUInt;
  Code: LongInt;
begin
  SizeOutput(OperationDecrypt, Plain, KorinPlainTextSize(Length(Cipher)));
  Output := Pointer(Plain);
  if Output = nil then
    Output := @Terminator;
  Reason[0] := #0;
  PlainLength := 0;
  Code := SafeLibrary^.Decrypt(Bytes(Cipher), Length(Cipher), Bytes(Key), Length(Key), Flags(Lenient), Output,
    Length(Plain) + 1, @PlainLength, @Reason[0], SizeOf(Reason));
  if Code <> KORIN_OK then
  begin
    Plain := '';
    CheckText(OperationDecrypt, Code, Reason);
  end;
  if PlainLength <> SizeUInt(Length(Plain)) then
    CutPlainText(Plain, PlainLength);
end;

{$IFDEF FPC}{$PUSH}{$WARN 5093 OFF}{$ENDIF}
function KorinDecryptText(const Cipher, Key: RawByteString; Lenient: Boolean): RawByteString;
begin
  DecryptInto(Result, Cipher, Key, Lenient);
  SetCodePage(Result, StringCodePage(Key), False);
end;
{$IFDEF FPC}{$POP}{$ENDIF}

{ Text narrowed to Target, a byte a unit, while it is ASCII: whether all of
  it was. }
function NarrowAscii(const Text: UnicodeString; Target: PByte): Boolean;
var
  Source, Stop: PWord;
begin
  Source := Pointer(Text);
  Stop := Source + Length(Text);
  while Source < Stop do
  begin
    if Source^ >= $80 then
      Exit(False);
    Target^ := Source^;
    Inc(Target);
    Inc(Source);
  end;
  Result := True;
end;

{ In UTF-8, with an ASCII cipher text (which any cipher text is), key,
  cipher text and plain text share one block, wiped after the call: one
  allocation for the three, the cipher text narrowed in one pass. False
  for a cipher text that is not ASCII, which goes the general way. }
function DecryptUtf8(const Cipher, Key: UnicodeString; CodePage: TSystemCodePage; Lenient: Boolean;
  out Text: UnicodeString): Boolean;
var
  Reason: array[0..SafeReasonSize - 1] of AnsiChar;
  Scratch: RawByteString;
  KeyLength, CipherLength: SizeInt;
  Size: Int64;
  PlainLength: SizeUInt;
  KeyBytes, CipherBytes, Plain: PAnsiChar;
  Code: LongInt;
begin
  Text := '';
  KeyLength := Utf8Length(Key);
  CipherLength := Length(Cipher);
  Size := KorinPlainTextSize(CipherLength);
  CheckOutputSize(OperationDecrypt, Size);
  SetLength(Scratch, KeyLength + CipherLength + Size);
  KeyBytes := Pointer(Scratch);
  CipherBytes := KeyBytes + KeyLength;
  Plain := CipherBytes + CipherLength;
  try
    WriteUtf8(OperationDecrypt, 'key', Key, CodePage, False, PByte(KeyBytes));
    Result := NarrowAscii(Cipher, PByte(CipherBytes));
    if not Result then
      Exit;
    Reason[0] := #0;
    PlainLength := 0;
    Code := SafeLibrary^.Decrypt(CipherBytes, CipherLength, KeyBytes, KeyLength, Flags(Lenient), Plain, Size,
      @PlainLength, @Reason[0], SizeOf(Reason));
    if Code <> KORIN_OK then
      CheckText(OperationDecrypt, Code, Reason);
    Text := DecodeUtf8(OperationDecrypt, PByte(Plain), PlainLength, CodePage);
  finally
    FillChar(KeyBytes^, KeyLength, 0);
    FillChar(Plain^, Size, 0);
  end;
end;

function KorinDecryptText(const Cipher, Key: UnicodeString; CodePage: TSystemCodePage;
  Lenient: Boolean): UnicodeString;
var
  KeyBytes, Plain: RawByteString;
begin
  if IsUtf8(CodePage) and DecryptUtf8(Cipher, Key, CodePage, Lenient, Result) then
    Exit;
  KeyBytes := '';
  Plain := '';
  try
    KeyBytes := Encode(OperationDecrypt, 'key', Key, CodePage);
    DecryptInto(Plain, CipherBytes(OperationDecrypt, Cipher), KeyBytes, Lenient);
    Result := Decode(OperationDecrypt, Plain, CodePage);
  finally
    Wipe(Plain);
    Wipe(KeyBytes);
  end;
end;

function CompareBytes(const Cipher, Plain, Key: RawByteString; Lenient: Boolean): Boolean;
var
  Reason: array[0..SafeReasonSize - 1] of AnsiChar;
  Code: LongInt;
begin
  Reason[0] := #0;
  Code := SafeLibrary^.Compare(Bytes(Cipher), Length(Cipher), Bytes(Plain), Length(Plain), Bytes(Key),
    Length(Key), Flags(Lenient), @Reason[0], SizeOf(Reason));
  Result := Code = KORIN_OK;
  if Code <> KORIN_COMPARE_DIFFERENT then
    CheckText(OperationCompare, Code, Reason);
end;

function KorinMatches(const Cipher, Plain, Key: RawByteString; Lenient: Boolean): Boolean;
begin
  Result := CompareBytes(Cipher, Plain, Key, Lenient);
end;

function KorinMatches(const Cipher, Plain, Key: UnicodeString; CodePage: TSystemCodePage;
  Lenient: Boolean): Boolean;
var
  PlainBytes, KeyBytes: RawByteString;
begin
  PlainBytes := '';
  KeyBytes := '';
  try
    PlainBytes := Encode(OperationCompare, 'plain text', Plain, CodePage);
    KeyBytes := Encode(OperationCompare, 'key', Key, CodePage);
    Result := CompareBytes(CipherBytes(OperationCompare, Cipher), PlainBytes, KeyBytes, Lenient);
  finally
    Wipe(PlainBytes);
    Wipe(KeyBytes);
  end;
end;

{ Files. }

{ A path as korin_encrypt_safe takes it: UTF-8 on Windows, bytes elsewhere. }
function PathBytes(const Path: RawByteString): RawByteString;
begin
{$IFDEF MSWINDOWS}
  if (Path <> '') and (StringCodePage(Path) <> CP_UTF8) then
    Result := UTF8Encode(UnicodeString(Path))
  else
{$ENDIF}
    Result := Path;
end;

procedure RunFile(const Operation: string; Input, Output: RawByteString; const Key: RawByteString;
  Force: Boolean);
var
  Message: array[0..SafeMessageSize - 1] of AnsiChar;
  InputBytes, OutputBytes: RawByteString;
  Call: TSafeFile;
  SystemError: Integer;
  Code: LongInt;
  Text: string;
  Culprit: RawByteString;
begin
  if Operation = OperationEncryptFile then
    Call := SafeLibrary^.EncryptFile
  else
    Call := SafeLibrary^.DecryptFile;
  InputBytes := PathBytes(Input);
  OutputBytes := PathBytes(Output);
  Message[0] := #0;
  SystemError := 0;
  Code := Call(Bytes(InputBytes), Length(InputBytes), Bytes(OutputBytes), Length(OutputBytes), Bytes(Key),
    Length(Key), Ord(Force) * SafeForce, @SystemError, @Message[0], SizeOf(Message));
  if Code = KORIN_OK then
    Exit;
  { The message is UTF-8 (it quotes the paths); on Windows a string of the
    program's code page, elsewhere the bytes as they are. }
{$IFDEF MSWINDOWS}
  Text := string(UTF8Decode(RawByteString(PAnsiChar(@Message[0]))));
{$ELSE}
  Text := string(PAnsiChar(@Message[0]));
{$ENDIF}
  if Text = '' then
    Text := FailureText(Operation, Code);
  if SystemError = 0 then
    raise EKorinError.CreateMessage(Operation, Code, Text);
  if Code = KORIN_FILE_INPUT_FAILED then
    Culprit := Input
  else
    Culprit := Output;
  raise EKorinFileError.CreateSystem(Operation, Code, Culprit, SystemError, Text);
end;

procedure KorinEncryptFile(const Input, Output, Key: RawByteString; Force: Boolean);
begin
  RunFile(OperationEncryptFile, Input, Output, Key, Force);
end;

procedure KorinEncryptFile(const Input, Output: RawByteString; const Key: UnicodeString;
  CodePage: TSystemCodePage; Force: Boolean);
begin
  RunFile(OperationEncryptFile, Input, Output, Encode(OperationEncryptFile, 'key', Key, CodePage), Force);
end;

procedure KorinDecryptFile(const Input, Output, Key: RawByteString; Force: Boolean);
begin
  RunFile(OperationDecryptFile, Input, Output, Key, Force);
end;

procedure KorinDecryptFile(const Input, Output: RawByteString; const Key: UnicodeString;
  CodePage: TSystemCodePage; Force: Boolean);
begin
  RunFile(OperationDecryptFile, Input, Output, Encode(OperationDecryptFile, 'key', Key, CodePage), Force);
end;

function KorinVersion: AnsiString;
var
  Text: RawByteString;
begin
  SizeOutput('version', Text, KORIN_VERSION_TEXT_SIZE);
  encrypt_version(PAnsiChar(Text));
  CutAtTerminator(Text);
  Result := Text;
end;

initialization
  InitCriticalSection(SafeLock);

finalization
  DoneCriticalSection(SafeLock);

end.
