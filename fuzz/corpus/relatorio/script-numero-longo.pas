procedure Band1OnAfterData(Sender: TfrxComponent);
begin
  Band1.Visible := IIF(<Peso> > 1, True,88888888888888888888888888888888888888888888888888888888 False);
  if ŒO…ÃK∑U*-I”µP≤∑≥	I+henComponent);
begin
  Band1.Visible := IIF(<Peso> > 1, True, False);
  if ŒO…ÃK∑U*-I”µP≤∑≥	I+hen Memo3.Fill.BackColor := clRed else Memo3.Height : Memo3.Fill.BackColor := clRed else Memo3.Height :=in
end.
