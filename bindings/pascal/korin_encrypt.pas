{ korin_encrypt for Delphi and Free Pascal: the eleven imports of the library
  as a Delphi host declares them, and wrappers over AnsiString that raise
  EKorinError on failure.

  The imports are bound when the program starts, by the system's loader:
  korin_encrypt.dll next to the program or on the DLL search path on Windows,
  libkorin_encrypt on the library path elsewhere. On 32-bit Windows the text
  family (the names beginning with "p") is stdcall, everything else cdecl.

  AnsiStrings go to the library byte for byte: keys and texts keep whatever
  code page the host stores them in. The format is a legacy obfuscation, not
  modern cryptography. }
unit korin_encrypt;

{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
{$IFDEF MSWINDOWS}{$IFNDEF WIN64}{$DEFINE KORIN_TEXT_STDCALL}{$ENDIF}{$ENDIF}

interface

uses
  SysUtils;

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
  { Code of EKorinError for an argument holding a NUL byte, which the library
    would take as the end of the string. The library's own codes are -1 to -6. }
  KORIN_EMBEDDED_NUL = 100;

  { Sizes. }
  KORIN_MIN_KEY_LENGTH = 5;
  KORIN_RESULT_TEXT_SIZE = 3;
  KORIN_VERSION_TEXT_SIZE = 20;

{ Bytes the output of encrypt needs for a plain text of N bytes. }
function KorinCipherTextSize(N: Integer): Integer;
{ Bytes the output of decrypt needs for a cipher text of L characters. }
function KorinPlainTextSize(L: Integer): Integer;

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
    'encrypt_file', 'decrypt_file'), Code is the library's result code. }
  EKorinError = class(Exception)
  private
    FOperation: string;
    FCode: LongInt;
  public
    constructor Create(const AOperation: string; ACode: LongInt);
    property Operation: string read FOperation;
    property Code: LongInt read FCode;
  end;

{ The cipher text of Plain: 6 + 2n lowercase hexadecimal digits. }
function KorinEncryptText(const Plain, Key: AnsiString): AnsiString;
{ The text that Cipher holds. Bytes that decode to zero are not part of it. }
function KorinDecryptText(const Cipher, Key: AnsiString): AnsiString;
{ Whether Cipher holds Plain, ignoring the case of ASCII letters. A wrong key
  or a damaged cipher text raises EKorinError rather than answering False. }
function KorinMatches(const Cipher, Plain, Key: AnsiString): Boolean;
{ Encrypts the file Input into the cipher-text file Output. }
procedure KorinEncryptFile(const Input, Output, Key: AnsiString);
{ Decrypts the cipher-text file Input into Output; after a failure Output is
  left empty. }
procedure KorinDecryptFile(const Input, Output, Key: AnsiString);
{ The library's version text. }
function KorinVersion: AnsiString;

implementation

const
  OperationEncrypt = 'encrypt';
  OperationDecrypt = 'decrypt';
  OperationCompare = 'compare';
  OperationEncryptFile = 'encrypt_file';
  OperationDecryptFile = 'decrypt_file';

  KeyTooShort = 'key shorter than 5 bytes';
  BadChecksum = 'checksum mismatch: wrong key or damaged cipher text';
  OutputFailed = 'output file cannot be written, or is the input file itself';

function KorinCipherTextSize(N: Integer): Integer;
begin
  Result := 6 + 2 * N + 1;
end;

function KorinPlainTextSize(L: Integer): Integer;
begin
  if L < 7 then
    Result := 1
  else
    Result := (L - 5) div 2 + 1;
end;

{ What a result code means for an operation. }
function FailureText(const Operation: string; Code: LongInt): string;
begin
  Result := '';
  if Code = KORIN_EMBEDDED_NUL then
    Result := 'key or text holds a NUL byte'
  else if Operation = OperationEncrypt then
    case Code of
      KORIN_ENCRYPT_KEY_TOO_SHORT: Result := KeyTooShort;
      KORIN_ENCRYPT_PLAIN_EMPTY: Result := 'plain text empty';
    end
  else if (Operation = OperationDecrypt) or (Operation = OperationCompare) then
    case Code of
      KORIN_DECRYPT_KEY_TOO_SHORT: Result := KeyTooShort;
      KORIN_DECRYPT_CIPHER_EMPTY: Result := 'cipher text empty';
      KORIN_COMPARE_DIFFERENT: Result := 'texts differ';
      KORIN_DECRYPT_CHECKSUM_MISMATCH: Result := BadChecksum;
    end
  else if Operation = OperationEncryptFile then
    case Code of
      KORIN_FILE_INPUT_FAILED:
        Result := 'input file cannot be opened or read, or changed while read';
      KORIN_FILE_OUTPUT_FAILED: Result := OutputFailed;
      KORIN_FILE_KEY_TOO_SHORT: Result := KeyTooShort;
    end
  else if Operation = OperationDecryptFile then
    case Code of
      KORIN_FILE_INPUT_FAILED: Result := 'input file cannot be opened or read';
      KORIN_FILE_OUTPUT_FAILED: Result := OutputFailed;
      KORIN_FILE_KEY_TOO_SHORT: Result := KeyTooShort;
      KORIN_FILE_CHECKSUM_MISMATCH:
        Result := 'checksum mismatch: wrong key, damaged or truncated cipher-text file';
    end;
  if Result = '' then
    Result := 'unexpected result code';
end;

constructor EKorinError.Create(const AOperation: string; ACode: LongInt);
begin
  inherited CreateFmt('%s: %s (%d)', [AOperation, FailureText(AOperation, ACode), ACode]);
  FOperation := AOperation;
  FCode := ACode;
end;

procedure Check(const Operation: string; Code: LongInt);
begin
  if Code <> KORIN_OK then
    raise EKorinError.Create(Operation, Code);
end;

{ Refuses an argument that the library would cut short at a NUL byte. }
procedure RefuseNul(const Operation: string; const Values: array of AnsiString);
var
  I: Integer;
begin
  for I := Low(Values) to High(Values) do
    if Pos(AnsiChar(#0), Values[I]) > 0 then
      raise EKorinError.Create(Operation, KORIN_EMBEDDED_NUL);
end;

{ Cuts Text at the terminator the library wrote into it. }
procedure CutAtTerminator(var Text: AnsiString);
var
  Count: Integer;
begin
  Count := 0;
  while (Count < Length(Text)) and (Text[Count + 1] <> #0) do
    Inc(Count);
  SetLength(Text, Count);
end;

{ A buffer of Size bytes: the string's own terminator is the last of them. }
function OutputBuffer(Size: Integer): AnsiString;
begin
  SetLength(Result, Size - 1);
  if Size > 1 then
    FillChar(Result[1], Size - 1, 0);
end;

type
  TIntegerImport = function(First, Second, Key: PAnsiChar; var Code: LongInt): LongInt; cdecl;

{ Runs the text import Import as Operation, into an output of OutputSize bytes. }
function RunText(const Operation: string; Import: TIntegerImport; const Text, Key: AnsiString;
  OutputSize: Integer): AnsiString;
var
  Code: LongInt;
begin
  RefuseNul(Operation, [Text, Key]);
  Result := OutputBuffer(OutputSize);
  Check(Operation, Import(PAnsiChar(Text), PAnsiChar(Result), PAnsiChar(Key), Code));
  CutAtTerminator(Result);
end;

{ Runs the file import Import as Operation. }
procedure RunFile(const Operation: string; Import: TIntegerImport;
  const Input, Output, Key: AnsiString);
var
  Code: LongInt;
begin
  RefuseNul(Operation, [Input, Output, Key]);
  Check(Operation, Import(PAnsiChar(Input), PAnsiChar(Output), PAnsiChar(Key), Code));
end;

function KorinEncryptText(const Plain, Key: AnsiString): AnsiString;
begin
  Result := RunText(OperationEncrypt, encrypt, Plain, Key, KorinCipherTextSize(Length(Plain)));
end;

function KorinDecryptText(const Cipher, Key: AnsiString): AnsiString;
begin
  Result := RunText(OperationDecrypt, decrypt, Cipher, Key, KorinPlainTextSize(Length(Cipher)));
end;

function KorinMatches(const Cipher, Plain, Key: AnsiString): Boolean;
var
  Code: LongInt;
begin
  RefuseNul(OperationCompare, [Cipher, Plain, Key]);
  compare(PAnsiChar(Cipher), PAnsiChar(Plain), PAnsiChar(Key), Code);
  Result := Code = KORIN_OK;
  if Code <> KORIN_COMPARE_DIFFERENT then
    Check(OperationCompare, Code);
end;

procedure KorinEncryptFile(const Input, Output, Key: AnsiString);
begin
  RunFile(OperationEncryptFile, encryptf, Input, Output, Key);
end;

procedure KorinDecryptFile(const Input, Output, Key: AnsiString);
begin
  RunFile(OperationDecryptFile, decryptf, Input, Output, Key);
end;

function KorinVersion: AnsiString;
begin
  Result := OutputBuffer(KORIN_VERSION_TEXT_SIZE);
  encrypt_version(PAnsiChar(Result));
  CutAtTerminator(Result);
end;

end.
