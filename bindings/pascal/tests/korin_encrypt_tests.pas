{ The Pascal unit against the built library, under fpcunit. }
program korin_encrypt_tests;

{$MODE DELPHI}

uses
  Classes, SysUtils, fpcunit, testregistry, consoletestrunner, korin_encrypt;

const
  Key = 'a key of some length';
  { Every byte one more than Key's: each decoded byte is off by one, so the
    checksum of a text shorter than 256 bytes cannot match by chance. }
  WrongKey = 'b!lfz!pg!tpnf!mfohui';
  { "Gruesse aus Koeln" with umlauts and sharp s, and its key "Schluessel",
    both in UTF-8, encrypted at a fixed second. }
  KnownPlain = 'Gr'#$C3#$BC#$C3#$9F'e aus K'#$C3#$B6'ln';
  KnownKey = 'Schl'#$C3#$BC'ssel';
  KnownCipher = '2604071237403a3418c692d9f248efd24b31efd9';

type
  TTextTest = class(TTestCase)
  published
    procedure KnownCipherTextDecrypts;
    procedure EveryNonzeroByteRoundTrips;
    procedure MatchesIgnoresAsciiCaseOnly;
    procedure VersionText;
    procedure TextFamilyWritesResultTexts;
  end;

  { A test with a scratch folder of its own, removed after it. }
  TScratchTest = class(TTestCase)
  protected
    FFolder: string;
    procedure SetUp; override;
    procedure TearDown; override;
  end;

  TFailureTest = class(TScratchTest)
  protected
    procedure SetUp; override;
  published
    procedure WrongKeyRaisesChecksumMismatch;
    procedure ShortKeyRaisesTheOperationsCode;
    procedure NulBytesAreRefusedNotCut;
  end;

  TFileTest = class(TScratchTest)
  published
    procedure BinaryAndTextFilesRoundTrip;
  end;

function ScratchFolder: string;
begin
  Result := IncludeTrailingPathDelimiter(GetTempDir(False)) +
    Format('korin_pascal_%d_%d', [GetProcessID, Random(1000000)]);
  ForceDirectories(Result);
  Result := IncludeTrailingPathDelimiter(Result);
end;

procedure RemoveFolder(const Folder: string);
var
  Found: TSearchRec;
begin
  if FindFirst(Folder + '*', faAnyFile, Found) = 0 then
  begin
    repeat
      if (Found.Attr and faDirectory) = 0 then
        DeleteFile(Folder + Found.Name);
    until FindNext(Found) <> 0;
    FindClose(Found);
  end;
  RemoveDir(Folder);
end;

procedure WriteBytes(const Path: string; const Data: AnsiString);
var
  Stream: TFileStream;
begin
  Stream := TFileStream.Create(Path, fmCreate);
  try
    if Data <> '' then
      Stream.WriteBuffer(Data[1], Length(Data));
  finally
    Stream.Free;
  end;
end;

function ReadBytes(const Path: string): AnsiString;
var
  Stream: TFileStream;
begin
  Stream := TFileStream.Create(Path, fmOpenRead);
  try
    SetLength(Result, Stream.Size);
    if Stream.Size > 0 then
      Stream.ReadBuffer(Result[1], Stream.Size);
  finally
    Stream.Free;
  end;
end;

function CipherLooksRight(const Cipher: AnsiString; PlainLength: Integer): Boolean;
var
  I: Integer;
begin
  Result := Length(Cipher) = 6 + 2 * PlainLength;
  for I := 1 to Length(Cipher) do
    if not (Cipher[I] in ['0'..'9', 'a'..'f']) then
      Result := False;
end;

{ TTextTest }

procedure TTextTest.KnownCipherTextDecrypts;
begin
  AssertEquals(KnownPlain, KorinDecryptText(KnownCipher, KnownKey));
  AssertTrue(KorinMatches(KnownCipher, KnownPlain, KnownKey));
end;

procedure TTextTest.EveryNonzeroByteRoundTrips;
var
  Plain, Cipher: AnsiString;
  I: Integer;
begin
  SetLength(Plain, 255);
  for I := 1 to 255 do
    Plain[I] := AnsiChar(I);
  Cipher := KorinEncryptText(Plain, Key);
  AssertTrue('cipher text of 6 + 2n hexadecimal digits', CipherLooksRight(Cipher, 255));
  AssertEquals(Plain, KorinDecryptText(Cipher, Key));
end;

procedure TTextTest.MatchesIgnoresAsciiCaseOnly;
type
  TCase = record
    Plain: AnsiString;
    Expected: Boolean;
  end;
const
  Cases: array[0..5] of TCase = (
    (Plain: 'Mixed Case Text'; Expected: True),
    (Plain: 'MIXED CASE TEXT'; Expected: True),
    (Plain: 'mixed case text'; Expected: True),
    (Plain: 'Mixed Case Tex'; Expected: False),
    (Plain: 'Mixed Case Text!'; Expected: False),
    (Plain: ''; Expected: False));
var
  Cipher: AnsiString;
  I: Integer;
begin
  Cipher := KorinEncryptText('Mixed Case Text', Key);
  for I := Low(Cases) to High(Cases) do
    AssertEquals(string(Cases[I].Plain), Cases[I].Expected,
      KorinMatches(Cipher, Cases[I].Plain, Key));
  { A-umlaut and a-umlaut in UTF-8: not ASCII letters, so not folded. }
  AssertFalse(KorinMatches(KorinEncryptText(#$C3#$84, Key), #$C3#$A4, Key));
end;

procedure TTextTest.VersionText;
begin
  AssertEquals('1.05 22/08/2000 PQT', KorinVersion);
end;

procedure TTextTest.TextFamilyWritesResultTexts;
var
  Output: array[0..63] of AnsiChar;
  ResultText: array[0..KORIN_RESULT_TEXT_SIZE - 1] of AnsiChar;
begin
  pencrypt('', Output, Key, ResultText);
  AssertEquals('-4', AnsiString(PAnsiChar(@ResultText[0])));
  pencrypt('text', Output, 'four', ResultText);
  AssertEquals('-3', AnsiString(PAnsiChar(@ResultText[0])));
  pdecrypt('01', Output, Key, ResultText);
  AssertEquals('-6', AnsiString(PAnsiChar(@ResultText[0])));
  pdecrypt(KnownCipher, Output, KnownKey, ResultText);
  AssertEquals('0', AnsiString(PAnsiChar(@ResultText[0])));
  AssertEquals(KnownPlain, AnsiString(PAnsiChar(@Output[0])));
end;

{ TScratchTest }

procedure TScratchTest.SetUp;
begin
  FFolder := ScratchFolder;
end;

procedure TScratchTest.TearDown;
begin
  RemoveFolder(FFolder);
end;

{ TFailureTest }

procedure TFailureTest.SetUp;
begin
  inherited SetUp;
  WriteBytes(FFolder + 'plain.bin', #0#1'binary'#$FF#13#10);
  KorinEncryptFile(FFolder + 'plain.bin', FFolder + 'plain.enc', Key);
end;

{ Runs Call and checks that it raised EKorinError for Operation with Code. }
procedure ExpectFailure(const Name, Operation: string; Code: LongInt; Call: TProcedure);
var
  Raised: Boolean;
begin
  Raised := False;
  try
    Call;
  except
    on Error: EKorinError do
    begin
      Raised := True;
      TAssert.AssertEquals(Name + ': operation', Operation, Error.Operation);
      TAssert.AssertEquals(Name + ': code', Code, Error.Code);
      TAssert.AssertTrue(Name + ': message names the operation',
        Pos(Operation + ': ', Error.Message) = 1);
    end;
  end;
  TAssert.AssertTrue(Name + ': raised EKorinError', Raised);
end;

var
  Folder: string;  { the current failure test's scratch folder, for the calls below }

procedure DecryptWithWrongKey;
begin
  KorinDecryptText(KorinEncryptText('stored text', Key), WrongKey);
end;

procedure CompareWithWrongKey;
begin
  KorinMatches(KnownCipher, KnownPlain, WrongKey);
end;

procedure DecryptFileWithWrongKey;
begin
  KorinDecryptFile(Folder + 'plain.enc', Folder + 'out', WrongKey);
end;

procedure EncryptShortKey;
begin
  KorinEncryptText('text', 'four');
end;

procedure DecryptShortKey;
begin
  KorinDecryptText(KnownCipher, 'four');
end;

procedure CompareShortKey;
begin
  KorinMatches(KnownCipher, 'x', 'four');
end;

procedure EncryptFileShortKey;
begin
  KorinEncryptFile(Folder + 'plain.bin', Folder + 'out', 'four');
end;

procedure DecryptFileShortKey;
begin
  KorinDecryptFile(Folder + 'plain.enc', Folder + 'out', 'four');
end;

procedure EncryptWithNulInKey;
begin
  KorinEncryptText('text', Key + #0'tail');
end;

procedure CompareWithNulInPlain;
begin
  KorinMatches(KnownCipher, 'text'#0'more', Key);
end;

procedure TFailureTest.WrongKeyRaisesChecksumMismatch;
begin
  Folder := FFolder;
  WriteBytes(FFolder + 'out', 'old content');
  ExpectFailure('text', 'decrypt', KORIN_DECRYPT_CHECKSUM_MISMATCH, DecryptWithWrongKey);
  ExpectFailure('compare', 'compare', KORIN_DECRYPT_CHECKSUM_MISMATCH, CompareWithWrongKey);
  ExpectFailure('file', 'decrypt_file', KORIN_FILE_CHECKSUM_MISMATCH, DecryptFileWithWrongKey);
  AssertEquals('output emptied', '', ReadBytes(FFolder + 'out'));
end;

procedure TFailureTest.ShortKeyRaisesTheOperationsCode;
begin
  Folder := FFolder;
  ExpectFailure('encrypt', 'encrypt', KORIN_ENCRYPT_KEY_TOO_SHORT, EncryptShortKey);
  ExpectFailure('decrypt', 'decrypt', KORIN_DECRYPT_KEY_TOO_SHORT, DecryptShortKey);
  ExpectFailure('compare', 'compare', KORIN_DECRYPT_KEY_TOO_SHORT, CompareShortKey);
  ExpectFailure('encrypt_file', 'encrypt_file', KORIN_FILE_KEY_TOO_SHORT, EncryptFileShortKey);
  ExpectFailure('decrypt_file', 'decrypt_file', KORIN_FILE_KEY_TOO_SHORT, DecryptFileShortKey);
end;

procedure TFailureTest.NulBytesAreRefusedNotCut;
begin
  ExpectFailure('key', 'encrypt', KORIN_EMBEDDED_NUL, EncryptWithNulInKey);
  ExpectFailure('plain', 'compare', KORIN_EMBEDDED_NUL, CompareWithNulInPlain);
end;

{ TFileTest }

procedure TFileTest.BinaryAndTextFilesRoundTrip;
var
  Data, Cipher: AnsiString;
  I: Integer;
begin
  SetLength(Data, 256 * 8);
  for I := 1 to Length(Data) do
    Data[I] := AnsiChar((I - 1) mod 256);
  Data := Data + #0#0#13#10#13;
  WriteBytes(FFolder + 'data.bin', Data);
  KorinEncryptFile(FFolder + 'data.bin', FFolder + 'data.enc', Key);
  AssertTrue('cipher-text file', CipherLooksRight(ReadBytes(FFolder + 'data.enc'), Length(Data)));
  KorinDecryptFile(FFolder + 'data.enc', FFolder + 'data.out', Key);
  AssertTrue('binary file comes back', Data = ReadBytes(FFolder + 'data.out'));

  WriteBytes(FFolder + 'text.txt', KnownPlain + #13#10);
  KorinEncryptFile(FFolder + 'text.txt', FFolder + 'text.enc', KnownKey);
  Cipher := ReadBytes(FFolder + 'text.enc');
  AssertEquals('a file cipher text is a text cipher text', KnownPlain + #13#10,
    KorinDecryptText(Cipher, KnownKey));
  KorinDecryptFile(FFolder + 'text.enc', FFolder + 'text.out', KnownKey);
  AssertEquals(KnownPlain + #13#10, ReadBytes(FFolder + 'text.out'));
end;

var
  Runner: TTestRunner;
begin
  Randomize;
  RegisterTests([TTextTest, TFailureTest, TFileTest]);
  DefaultFormat := fPlain;
  DefaultRunAllTests := True;
  Runner := TTestRunner.Create(nil);
  try
    Runner.Initialize;
    Runner.Run;
  finally
    Runner.Free;
  end;
end.
